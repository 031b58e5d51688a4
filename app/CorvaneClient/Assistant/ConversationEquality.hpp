#pragma once

#include <corvane/v1/ai.pb.h>

namespace corvane::app {

// Whether two copies of a conversation hold the same fields, as messagesEqual decides. Every new
// copy from the daemon carries a new seq, so the fields that tell copies apart cheaply are looked
// at first; only copies alike in those are compared in full.
bool sameConversation(const corvane::v1::Conversation& a, const corvane::v1::Conversation& b);

} // namespace corvane::app
