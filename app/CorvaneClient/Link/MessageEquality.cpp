#include "CorvaneClient/Link/MessageEquality.hpp"

#include <google/protobuf/message.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::app {

namespace {

// Buffers grown past this for one large message are given back rather than kept per thread.
constexpr std::size_t keptBufferBytes = std::size_t{64} << 10;

// Both messages in the same wire bytes.
bool sameBytes(const google::protobuf::Message& a, const google::protobuf::Message& b) {
    const std::size_t size = a.ByteSizeLong();
    if (size != b.ByteSizeLong()) {
        return false;
    }
    thread_local std::string left;
    thread_local std::string right;
    left.resize(size);
    right.resize(size);
    a.SerializeWithCachedSizesToArray(reinterpret_cast<std::uint8_t*>(left.data()));
    b.SerializeWithCachedSizesToArray(reinterpret_cast<std::uint8_t*>(right.data()));
    const bool same = left == right;
    if (size > keptBufferBytes) {
        left = std::string();
        right = std::string();
    }
    return same;
}

} // namespace

bool messagesEqual(const google::protobuf::Message& a, const google::protobuf::Message& b) {
    namespace util = google::protobuf::util;
    // Equal bytes of one type hold equal fields (a NaN equals itself either way) and cost a fraction
    // of the reflection below. Bytes that differ still need it: equal values can be written in
    // other bytes (NaN payloads, -0.0).
    if (&a == &b || (a.GetDescriptor() == b.GetDescriptor() && sameBytes(a, b))) {
        return true;
    }
    // One comparator per thread: the differencer keeps a pointer to it and is cheap to make.
    struct NanEqual : util::DefaultFieldComparator {
        NanEqual() { set_treat_nan_as_equal(true); }
    };
    thread_local NanEqual comparator;
    util::MessageDifferencer differencer;
    differencer.set_field_comparator(&comparator);
    return differencer.Compare(a, b);
}

} // namespace corvane::app
