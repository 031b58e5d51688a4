#pragma once

namespace google::protobuf {
class Message;
} // namespace google::protobuf

namespace corvane::app {

// Field-by-field equality in which NaN equals NaN: an off squelch is NaN, and a state holding one
// must still equal itself.
bool messagesEqual(const google::protobuf::Message& a, const google::protobuf::Message& b);

} // namespace corvane::app
