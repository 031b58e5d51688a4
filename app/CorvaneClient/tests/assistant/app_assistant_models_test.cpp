/*
 * Fills protobuf messages by hand and checks the view types built from them. `ConversationView`
 * folds a whole conversation into display fields and answers what the person may do now;
 * `TurnRow`, `StepRow` and `PendingQuestion` do the same for a turn, a tool call and an open
 * question, and `UsageSoFar` adds up usage lines. Each view is built from a filled message, so a
 * test that changes the message builds a new view to see the effect. Many cases feed empty fields
 * or enum numbers outside the known set, which must still give a defined result.
 */
#include "CorvaneClient/Assistant/AssistantModels.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;

// Builds a tool call whose id, tool and arguments are fixed, so cases differ only in state, result
// text and error flag. The expected "tune 146.52" further down depends on the values set here.
v1::ToolCall call(v1::ToolCallState state, const std::string& result = "", bool isError = false) {
    v1::ToolCall c;
    c.set_call_id("c1");
    c.set_tool("tune");
    c.set_arguments_json(R"({"frequency":"146.52"})");
    c.set_state(state);
    c.set_result_text(result);
    c.set_is_error(isError);
    return c;
}

TEST(ConversationViewTest, FoldsTheConversationsFields) {
    struct Case {
        const char* name;
        std::string provider, model;
        std::string shown;
    };
    // The space appears only between two filled parts, so a lone provider or model gets no stray
    // blank.
    for (const Case& c : std::vector<Case>{{"both", "anthropic", "claude", "anthropic claude"},
                                           {"model only", "", "claude", "claude"},
                                           {"provider only", "openai", "", "openai"},
                                           {"neither", "", "", ""}}) {
        SCOPED_TRACE(c.name);
        v1::Conversation conv;
        conv.set_provider(c.provider);
        conv.set_model(c.model);
        EXPECT_EQ(ConversationView(conv).model, c.shown);
    }

    v1::Conversation conv;
    conv.set_conversation_id("conv_1");
    // A number outside the enum is kept as it is in `state`, while the word falls back to
    // "starting", the same as for the unspecified state.
    conv.set_state(static_cast<v1::ConversationState>(42));
    // Nanoseconds become seconds held in a double: 1,700,000,000,500,000,000 ns is 1,700,000,000.5
    // s, and the half second must survive the division.
    conv.set_last_turn_at_ns(1'700'000'000'500'000'000);
    auto* t = conv.add_turns();
    t->set_turn_id("t1");
    t->set_role(v1::ROLE_USER);
    t->set_text("  show me the band \n");
    *conv.add_turns()->add_tools() = call(v1::TOOL_CALL_DONE, "The waterfall shows 1 to 2.");
    const ConversationView view(conv);
    EXPECT_EQ(view.conversationID, "conv_1");
    EXPECT_EQ(view.state, 42) << "a number outside the enum stays";
    EXPECT_EQ(view.stateWord(), "starting");
    ASSERT_EQ(view.turns.size(), 2u);
    EXPECT_EQ(view.turns[0].text, "show me the band");
    EXPECT_EQ(view.turns[0].role, TurnRow::Role::user);
    ASSERT_TRUE(view.lastChangeAt);
    EXPECT_DOUBLE_EQ(view.lastChangeAt->time_since_epoch().count(), 1'700'000'000.5);
    // Five seconds after the epoch is far from the conversation's own time, so the checks can tell
    // which of the two `waitingSince` returned.
    const auto now = ConversationView::TimePoint(std::chrono::duration<double>(5));
    EXPECT_EQ(view.waitingSince(now), *view.lastChangeAt);
    // A negative time counts as no time at all, and `waitingSince` then returns the moment passed
    // in.
    conv.set_last_turn_at_ns(-1);
    EXPECT_FALSE(ConversationView(conv).lastChangeAt);
    EXPECT_EQ(ConversationView(conv).waitingSince(now), now);
    EXPECT_EQ(ConversationView(conv), ConversationView(conv)) << "two folds are equal";
}

TEST(ConversationViewTest, StatesPendingQuestionsAndFlags) {
    struct Case {
        const char* name;
        v1::ConversationState state;
        bool hasPending;
        const char* callID;
        bool viewTool;
        const char* word;
        bool pendingShown, canStop, canSend, isOver;
    };
    // A pending question is shown only while the state is waiting and its call id is filled;
    // failing either, the view has none. Sending is possible only when idle, and stopping while
    // thinking or while a view tool runs. A view tool turns "waiting for you" into "working",
    // because the person has nothing to answer. Ended and failed are the two states that count as
    // over.
    const std::vector<Case> cases = {
        {"idle", v1::CONVERSATION_IDLE, false, "", false, "ready", false, false, true, false},
        {"thinking", v1::CONVERSATION_THINKING, false, "", false, "thinking", false, true, false, false},
        {"pending while thinking is not shown", v1::CONVERSATION_THINKING, true, "c1", false, "thinking",
         false, true, false, false},
        {"waiting without pending", v1::CONVERSATION_WAITING, false, "", false, "waiting for you", false,
         false, false, false},
        {"pending with empty call id", v1::CONVERSATION_WAITING, true, "", false, "waiting for you", false,
         false, false, false},
        {"approval", v1::CONVERSATION_WAITING, true, "c1", false, "waiting for you", true, false, false,
         false},
        {"view tool", v1::CONVERSATION_WAITING, true, "c1", true, "working", true, true, false, false},
        {"ended", v1::CONVERSATION_ENDED, false, "", false, "ended", false, false, false, true},
        {"failed", v1::CONVERSATION_FAILED, false, "", false, "failed", false, false, false, true},
        {"unspecified", v1::CONVERSATION_STATE_UNSPECIFIED, false, "", false, "starting", false, false, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v1::Conversation conv;
        conv.set_state(c.state);
        // Calling `mutable_pending()` is enough to make the field present, even with an empty id.
        // The rows without a question must therefore not touch it, or they would repeat the empty
        // id case.
        if (c.hasPending) {
            conv.mutable_pending()->set_call_id(c.callID);
            conv.mutable_pending()->set_view_tool(c.viewTool);
        }
        const ConversationView view(conv);
        EXPECT_EQ(view.stateWord(), c.word);
        EXPECT_EQ(view.pending.has_value(), c.pendingShown);
        EXPECT_EQ(view.canStop(), c.canStop);
        EXPECT_EQ(view.canSend(), c.canSend);
        EXPECT_EQ(view.isOver(), c.isOver);
    }
}

TEST(ConversationViewTest, ErrorTexts) {
    struct Case {
        v1::ConversationState state;
        const char* code;
        const char* message;
        std::optional<std::string> text;
    };
    // The message wins over the code, and the code over the fixed sentence. Outside the failed
    // state there is no error text, even when both fields are filled.
    const std::vector<Case> cases = {
        {v1::CONVERSATION_FAILED, "", "", "The assistant stopped."},
        {v1::CONVERSATION_FAILED, "PROVIDER_UNAVAILABLE", "", "PROVIDER_UNAVAILABLE"},
        {v1::CONVERSATION_FAILED, "PROVIDER_UNAVAILABLE", "the provider is down", "the provider is down"},
        {v1::CONVERSATION_IDLE, "X", "filled", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + c.message);
        v1::Conversation conv;
        conv.set_state(c.state);
        // This makes the error present in each row, so the first row tests an error with empty
        // fields, not an absent one.
        conv.mutable_error()->set_code(c.code);
        conv.mutable_error()->set_message(c.message);
        EXPECT_EQ(ConversationView(conv).errorText, c.text);
    }
}

TEST(ConversationViewTest, WaitingOnTheModelLooksAtTheLastTurnOnly) {
    struct Case {
        const char* name;
        v1::ConversationState state;
        // Each turn is a role with the states of its tool calls, oldest turn first.
        std::vector<std::pair<v1::Role, std::vector<v1::ToolCallState>>> turns;
        bool waiting;
    };
    const auto R = v1::TOOL_CALL_RUNNING;
    const auto D = v1::TOOL_CALL_DONE;
    // The model is being waited on when the conversation is thinking and the last turn has no
    // running step. With {D, R} the running tool is what holds things up, so the answer is false.
    // A running step in an earlier turn changes nothing, and neither does having no turns.
    const std::vector<Case> cases = {
        {"no turns", v1::CONVERSATION_THINKING, {}, true},
        {"the person's turn last",
         v1::CONVERSATION_THINKING,
         {{v1::ROLE_ASSISTANT, {R}}, {v1::ROLE_USER, {}}},
         true},
        {"no steps", v1::CONVERSATION_THINKING, {{v1::ROLE_ASSISTANT, {}}}, true},
        {"all done", v1::CONVERSATION_THINKING, {{v1::ROLE_ASSISTANT, {D, D}}}, true},
        {"one running", v1::CONVERSATION_THINKING, {{v1::ROLE_ASSISTANT, {D, R}}}, false},
        {"running earlier only",
         v1::CONVERSATION_THINKING,
         {{v1::ROLE_ASSISTANT, {R}}, {v1::ROLE_ASSISTANT, {D}}},
         true},
        {"not thinking", v1::CONVERSATION_IDLE, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v1::Conversation conv;
        conv.set_state(c.state);
        for (const auto& [role, states] : c.turns) {
            auto* t = conv.add_turns();
            t->set_role(role);
            for (auto s : states) {
                t->add_tools()->set_state(s);
            }
        }
        EXPECT_EQ(ConversationView(conv).isWaitingOnModel(), c.waiting);
    }
}

TEST(ConversationViewTest, TurnsAndSteps) {
    struct TurnCase {
        v1::Role role;
        v1::StopReason reason;
        TurnRow::Role shown;
        bool stopped;
    };
    // Any role other than user is shown as the assistant, but the stopped mark needs the real
    // assistant role as well as the stopped reason. The unspecified role and the unknown number 9
    // therefore look like the assistant without the mark.
    for (const TurnCase& c : std::vector<TurnCase>{
             {v1::ROLE_ASSISTANT, v1::STOP_REASON_STOPPED, TurnRow::Role::assistant, true},
             {v1::ROLE_ASSISTANT, v1::STOP_REASON_COMPLETED, TurnRow::Role::assistant, false},
             {v1::ROLE_ASSISTANT, v1::STOP_REASON_RESTARTED, TurnRow::Role::assistant, false},
             {v1::ROLE_UNSPECIFIED, v1::STOP_REASON_STOPPED, TurnRow::Role::assistant, false},
             {static_cast<v1::Role>(9), v1::STOP_REASON_STOPPED, TurnRow::Role::assistant, false},
             {v1::ROLE_USER, v1::STOP_REASON_STOPPED, TurnRow::Role::user, false},
         }) {
        SCOPED_TRACE(static_cast<int>(c.role) * 10 + static_cast<int>(c.reason));
        v1::Turn t;
        t.set_role(c.role);
        t.set_stop_reason(c.reason);
        const TurnRow row(t);
        EXPECT_EQ(row.role, c.shown);
        EXPECT_EQ(row.stopped, c.stopped);
    }

    struct StepCase {
        v1::ToolCall call;
        const char* word;
    };
    // The state alone doesn't decide the word. A done call with the error flag is "failed", unless
    // its result, with blank lines and outer spaces removed, is "stopped". A refused call reads
    // "stopped" on that text even without the flag, and "declined" on the other text tried here.
    // Unspecified and unknown states give an empty word.
    const std::vector<StepCase> steps = {
        {call(v1::TOOL_CALL_RUNNING), "running"},
        {call(v1::TOOL_CALL_DONE, "tuned"), "done"},
        {call(v1::TOOL_CALL_DONE, "no radio", true), "failed"},
        {call(v1::TOOL_CALL_DONE, "\n  \n  stopped \n", true), "stopped"},
        {call(v1::TOOL_CALL_DONE, "Stopped"), "done"},
        {call(v1::TOOL_CALL_AWAITING_APPROVAL), "asks"},
        {call(v1::TOOL_CALL_AWAITING_CLIENT), "in the app"},
        {call(v1::TOOL_CALL_REFUSED, "declined by the person"), "declined"},
        {call(v1::TOOL_CALL_REFUSED, "stopped"), "stopped"},
        {call(v1::TOOL_CALL_STATE_UNSPECIFIED), ""},
        {call(static_cast<v1::ToolCallState>(77)), ""},
    };
    for (const StepCase& c : steps) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(StepRow(c.call).stateWord(), c.word);
    }
    // The result starts with a line break, so the first line shown is the first one with text in
    // it, "tuned". `line()` joins the tool name and the summary, which is the argument's value
    // without key or quotes.
    const StepRow row(call(v1::TOOL_CALL_DONE, "\ntuned\nmore"));
    EXPECT_EQ(row.line(), "tune 146.52");
    EXPECT_EQ(row.summary, "146.52");
    EXPECT_EQ(row.arguments, "{\n  \"frequency\": \"146.52\"\n}");
    EXPECT_EQ(row.resultFirstLine, "tuned");
    v1::ToolCall bare = call(v1::TOOL_CALL_DONE);
    // With no arguments there is no summary, and the line must be the bare tool name without a
    // trailing space.
    bare.set_arguments_json("{}");
    EXPECT_EQ(StepRow(bare).line(), "tune");
}

TEST(ConversationViewTest, PendingQuestions) {
    v1::PendingAction p;
    p.set_call_id("c4");
    p.set_tool("tune");
    p.set_arguments_json(R"({"frequency":"146.52"})");
    // The reason arrives with outer spaces and a line break, which the view trims. It is also the
    // one field here that names `cli:corv`, so the note about a corv command has to come from it.
    p.set_reason("  another channel or client is using the radio: ch1 (146.5 MHz, cli:corv)\n");
    p.add_offers(v1::APPROVAL_SCOPE_ONCE);
    const PendingQuestion once(p);
    EXPECT_EQ(once.question(), "The assistant wants to tune to 146.52.");
    EXPECT_EQ(once.summary, "146.52");
    EXPECT_EQ(once.reason, "another channel or client is using the radio: ch1 (146.5 MHz, cli:corv)");
    EXPECT_EQ(once.note, "It takes the radio from a corv command.");
    EXPECT_FALSE(once.offersConversation());
    // `once` was built before this offer was added, so a second view is needed to see it. The
    // offers keep the order in which they were added.
    p.add_offers(v1::APPROVAL_SCOPE_CONVERSATION);
    const PendingQuestion both(p);
    EXPECT_TRUE(both.offersConversation());
    EXPECT_EQ(both.offers, (std::vector{v1::APPROVAL_SCOPE_ONCE, v1::APPROVAL_SCOPE_CONVERSATION}));
}

TEST(UsageSoFarTest, AddsTheLinesOfTheConversation) {
    // Each line carries 7 cache write tokens whatever its arguments, which the sum below relies
    // on.
    const auto line = [](const std::string& scope, uint64_t requests, uint64_t in, uint64_t out,
                         uint64_t cacheRead) {
        v1::UsageLine l;
        l.set_scope_id(scope);
        l.set_requests(requests);
        l.set_input_tokens(in);
        l.set_output_tokens(out);
        l.set_cache_read_tokens(cacheRead);
        l.set_cache_write_tokens(7);
        return l;
    };
    // Two of the four lines belong to conv_1: 2 + 1 requests, 12000 + 345 = 12345 tokens in, shown
    // as 12k, 800 + 70 = 870 out, and 9000 + 0 from cache, shown as 9k.
    const std::vector<v1::UsageLine> lines = {line("conv_1", 2, 12000, 800, 9000), line("conv_2", 5, 1, 1, 1),
                                              line("conv_1", 1, 345, 70, 0), line("", 4, 4, 4, 4)};
    struct Case {
        const char* id;
        std::optional<std::string> words;
    };
    // Ids must match exactly, including case. An empty id gives no words even though one line has
    // an empty scope.
    for (const Case& c : std::vector<Case>{{"conv_1", "3 requests, 12k in, 870 out, 9k from cache"},
                                           {"conv_9", std::nullopt},
                                           {"", std::nullopt},
                                           {"CONV_1", std::nullopt}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(UsageSoFar(lines, c.id).words(), c.words);
    }
    // Two matching lines with 7 each make 14. The words leave cache writes out, so the field is
    // checked directly.
    EXPECT_EQ(UsageSoFar(lines, "conv_1").cacheWriteTokens, 14u);
    // One request takes the singular, and the cache part disappears at zero while the in and out
    // counts stay.
    EXPECT_EQ(UsageSoFar(std::vector{line("conv_3", 1, 0, 0, 0)}, "conv_3").words(),
              "1 request, 0 in, 0 out");
}

} // namespace
} // namespace corvane::app
