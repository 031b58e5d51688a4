/*
 * Encodes a message to a string first, since its length must go in front, then joins varint and
 * body in one allocation.
 */
#include "wire/FramedBytes.hpp"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message_lite.h>

#include <cstdint>

namespace corvane::wire {

std::optional<std::string> framedBytes(const google::protobuf::MessageLite& message) {
    std::string body;
    if (!message.SerializeToString(&body))
        return std::nullopt;
    // Ten bytes hold any 64-bit varint, at 7 bits each; a 300-byte body needs two, 0xAC 0x02.
    std::uint8_t prefix[10];
    const auto* end = google::protobuf::io::CodedOutputStream::WriteVarint64ToArray(body.size(), prefix);
    std::string framed;
    framed.reserve(static_cast<std::size_t>(end - prefix) + body.size());
    framed.append(reinterpret_cast<const char*>(prefix), static_cast<std::size_t>(end - prefix));
    framed += body;
    return framed;
}

} // namespace corvane::wire
