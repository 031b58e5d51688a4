#include "CorvaneClient/MessageEquality.hpp"

#include <google/protobuf/message.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

namespace corvane::app {

bool messagesEqual(const google::protobuf::Message& a, const google::protobuf::Message& b) {
    namespace util = google::protobuf::util;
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
