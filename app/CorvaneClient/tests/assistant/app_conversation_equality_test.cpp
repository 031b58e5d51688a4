/*
 * Holds the quick comparison of two conversations to the answer of the full message comparison. A
 * fixed conversation of three turns is copied, one field of the copy is changed, and both
 * comparisons must then give the row's verdict. A newly compared field, or a new shortcut in the
 * quick version, deserves a row here.
 */
#include "CorvaneClient/Assistant/ConversationEquality.hpp"
#include "CorvaneClient/Link/MessageEquality.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;

// The cases reach into this value by index: turn 0 is the first, turn 1 the assistant's with the
// one tool call, and turn 2 the last. Fewer turns, or a call placed elsewhere, would break them.
v1::Conversation threeTurns() {
    v1::Conversation c;
    c.set_conversation_id("conv_1");
    c.set_state(v1::CONVERSATION_THINKING);
    c.set_seq(7);
    c.set_last_turn_at_ns(1'000);
    for (int t = 0; t < 3; ++t) {
        v1::Turn* turn = c.add_turns();
        turn->set_turn_id("t" + std::to_string(t));
        turn->set_role(t % 2 ? v1::ROLE_ASSISTANT : v1::ROLE_USER);
        turn->set_text("words of t" + std::to_string(t));
    }
    v1::ToolCall* call = c.mutable_turns(1)->add_tools();
    call->set_call_id("c1");
    call->set_tool("tune");
    call->set_arguments_json(R"({"frequency":"146.52"})");
    return c;
}

// Each case changes one field of a copy; the quick answer must be the full compare's.
TEST(ConversationEqualityTest, AgreesWithTheFullCompare) {
    struct Case {
        const char* name;
        std::function<void(v1::Conversation&)> change;
        bool same;
    };
    // The equal copy guards against a comparison that always says no. The pending and error rows
    // fill in nothing: mutable_ alone marks the field as present, and presence already counts as a
    // difference.
    const std::vector<Case> cases = {
        {"an equal copy", [](v1::Conversation&) {}, true},
        {"a newer seq", [](v1::Conversation& c) { c.set_seq(8); }, false},
        {"another state", [](v1::Conversation& c) { c.set_state(v1::CONVERSATION_IDLE); }, false},
        {"a later turn time", [](v1::Conversation& c) { c.set_last_turn_at_ns(2'000); }, false},
        {"one more turn", [](v1::Conversation& c) { c.add_turns()->set_turn_id("t3"); }, false},
        {"a pending call", [](v1::Conversation& c) { c.mutable_pending(); }, false},
        {"an error", [](v1::Conversation& c) { c.mutable_error(); }, false},
        // Same seq, other content: a daemon restarted from its last save.
        {"the last turn's text at the same seq",
         [](v1::Conversation& c) { c.mutable_turns(2)->set_text("other words"); }, false},
        {"an earlier turn's call at the same seq",
         [](v1::Conversation& c) { c.mutable_turns(1)->mutable_tools(0)->set_state(v1::TOOL_CALL_DONE); },
         false},
        {"the first turn's text at the same seq",
         [](v1::Conversation& c) { c.mutable_turns(0)->set_text("other words"); }, false},
        {"the provider at the same seq", [](v1::Conversation& c) { c.set_provider("openai"); }, false},
    };
    const v1::Conversation held = threeTurns();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a fresh copy, so no change leaks into the next.
        v1::Conversation copy = held;
        c.change(copy);
        // Both orders are asked, since a field present on one side alone could be missed if only
        // the other side were looked at.
        EXPECT_EQ(sameConversation(held, copy), c.same);
        EXPECT_EQ(sameConversation(copy, held), c.same);
        EXPECT_EQ(messagesEqual(held, copy), c.same);
    }
}

TEST(ConversationEqualityTest, EmptyConversationsAndItself) {
    const v1::Conversation empty;
    EXPECT_TRUE(sameConversation(empty, v1::Conversation()));
    const v1::Conversation held = threeTurns();
    EXPECT_TRUE(sameConversation(held, held));
    EXPECT_FALSE(sameConversation(empty, held));
}

} // namespace
} // namespace corvane::app
