#pragma once

#include <optional>
#include <string>

namespace google::protobuf {
class MessageLite;
} // namespace google::protobuf

namespace corvane::wire {

// One size-delimited frame in memory: the body's byte count as a base-128 varint, then the body.
// None when the message cannot be encoded. Pipes and record files that are written in one go use it.
std::optional<std::string> framedBytes(const google::protobuf::MessageLite& message);

} // namespace corvane::wire
