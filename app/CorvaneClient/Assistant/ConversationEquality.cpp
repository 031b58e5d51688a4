/*
 * Compares two conversations in order of cost: identity, a few plain fields, the last turn, and
 * then the whole message, which alone confirms that distinct objects match.
 */
#include "CorvaneClient/Assistant/ConversationEquality.hpp"

#include "CorvaneClient/Link/MessageEquality.hpp"

namespace corvane::app {

bool sameConversation(const corvane::v1::Conversation& a, const corvane::v1::Conversation& b) {
    if (&a == &b) {
        return true;
    }
    // Equal turn counts, established here, make the index into b's turns valid below.
    if (a.seq() != b.seq() || a.state() != b.state() || a.last_turn_at_ns() != b.last_turn_at_ns() ||
        a.turns_size() != b.turns_size() || a.has_pending() != b.has_pending() ||
        a.has_error() != b.has_error() || a.mode() != b.mode()) {
        return false;
    }
    // The turn that grows while the model works is the last one.
    if (a.turns_size() > 0 && !messagesEqual(a.turns(a.turns_size() - 1), b.turns(b.turns_size() - 1))) {
        return false;
    }
    return messagesEqual(a, b);
}

} // namespace corvane::app
