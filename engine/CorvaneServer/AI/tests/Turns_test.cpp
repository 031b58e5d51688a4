/*
 * Exercises the functions that change or compare a conversation's turns: numbering them, folding
 * in streamed pieces, closing a turn that was stopped or cut by a restart, removing a key, and
 * choosing which snapshots to replay. Two small builders make the input, and most tests walk a
 * table of cases against it. The streaming shortcut is also checked against fold and
 * sameMilestones, because its answer has to agree with what a real fold does to the record.
 */
#include "CorvaneServer/AI/Turns.hpp"

#include <deque>
#include <string>
#include <vector>

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "CorvaneServer/AI/Redaction.hpp"

namespace corvane::server {
namespace {

namespace v1 = corvane::v1;
using google::protobuf::util::MessageDifferencer;

// Builds a finished turn stamped 100 by default. The fixed time lets a test tell a kept time (100)
// from one that was filled in from the clock value it passes.
v1::Turn turn(const std::string& id, v1::Role role, const std::string& text = "", bool done = true) {
    v1::Turn made;
    made.set_turn_id(id);
    made.set_role(role);
    made.set_text(text);
    made.set_done(done);
    made.set_at_ns(100);
    return made;
}

// Starts out thinking, with a pending action and the time 50, so that a test expecting an idle
// state, no pending action or a new time sees a real change and not a default value.
v1::Conversation withTurns(std::vector<v1::Turn> turns) {
    v1::Conversation conversation;
    conversation.set_conversation_id("conv_x");
    conversation.set_state(v1::CONVERSATION_THINKING);
    conversation.mutable_pending()->set_call_id("c0");
    conversation.set_last_turn_at_ns(50);
    for (auto& item : turns)
        *conversation.add_turns() = std::move(item);
    return conversation;
}

// The next number is one more than the larger of the turn count and the highest number found in an
// id. For {"t1", "t5"} the count is 2 and the highest is 5, so t6 follows; for {"t1", "t1-a"} the
// count wins and gives t3. One leading plus is read as part of the number, while "t7x" and "t++3"
// count only as turns. The last row goes one past the largest signed 64-bit value, so the addition
// must not be done in that type.
TEST(Turns, NextTurnIDCountsTurnsAndNumbers) {
    struct Case {
        std::vector<std::string> ids;
        std::string next;
    };
    const std::vector<Case> cases = {
        {{}, "t1"},
        {{"t1", "t2"}, "t3"},
        {{"t1", "t5"}, "t6"},
        {{"t1", "t1-a"}, "t3"},
        {{"t+7"}, "t8"},
        {{"t-9", "x"}, "t3"},
        {{"t", "t7x", "t++3"}, "t4"},
        {{"t9223372036854775807"}, "t9223372036854775808"},
    };
    for (const auto& c : cases) {
        google::protobuf::RepeatedPtrField<v1::Turn> turns;
        for (const auto& id : c.ids)
            *turns.Add() = turn(id, v1::ROLE_USER);
        EXPECT_EQ(nextTurnID(turns), c.next) << ::testing::PrintToString(c.ids);
    }
}

TEST(Turns, CloseStoppedTurnAppendsClosesOrLeavesTurns) {
    // The user's last turn and no reply yet: a stopped reply is added.
    auto added = withTurns({turn("t1", v1::ROLE_USER, "hi")});
    // The last turn is the user's, so the reply is created under the id passed in, already done
    // and without text.
    closeStoppedTurn(added, "t2", 777);
    ASSERT_EQ(added.turns_size(), 2);
    EXPECT_EQ(added.turns(1).turn_id(), "t2");
    EXPECT_EQ(added.turns(1).role(), v1::ROLE_ASSISTANT);
    EXPECT_TRUE(added.turns(1).done());
    EXPECT_EQ(added.turns(1).stop_reason(), v1::STOP_REASON_STOPPED);
    EXPECT_EQ(added.turns(1).text(), "");
    // The conversation's time moves to 777 because a turn was added. Closing an existing turn, as
    // further down, leaves it at 50.
    EXPECT_EQ(added.last_turn_at_ns(), 777);
    EXPECT_EQ(added.state(), v1::CONVERSATION_IDLE);
    EXPECT_FALSE(added.has_pending());

    // The assistant's unfinished turn with a running call and a waiting one.
    v1::Turn open = turn("t2", v1::ROLE_ASSISTANT, "so far", false);
    // One call in each state that matters: under way, waiting for approval, waiting for the
    // client, and already finished.
    auto* running = open.add_tools();
    running->set_state(v1::TOOL_CALL_RUNNING);
    running->set_result_json("{}");
    open.add_tools()->set_state(v1::TOOL_CALL_AWAITING_APPROVAL);
    open.add_tools()->set_state(v1::TOOL_CALL_AWAITING_CLIENT);
    open.add_tools()->set_state(v1::TOOL_CALL_DONE);
    auto closed = withTurns({turn("t1", v1::ROLE_USER), open});
    closeStoppedTurn(closed, "t2", 777);
    const v1::Turn& t2 = closed.turns(1);
    EXPECT_TRUE(t2.done());
    EXPECT_EQ(t2.stop_reason(), v1::STOP_REASON_STOPPED);
    EXPECT_EQ(t2.text(), "so far");
    EXPECT_EQ(t2.at_ns(), 100);
    // A call that was running ends as done with an error and the text "stopped", and keeps the
    // JSON result it had. The calls still waiting become refused, and the finished one is not
    // touched.
    EXPECT_EQ(t2.tools(0).state(), v1::TOOL_CALL_DONE);
    EXPECT_TRUE(t2.tools(0).is_error());
    EXPECT_EQ(t2.tools(0).result_text(), "stopped");
    EXPECT_EQ(t2.tools(0).result_json(), "{}");
    EXPECT_EQ(t2.tools(1).state(), v1::TOOL_CALL_REFUSED);
    EXPECT_EQ(t2.tools(2).state(), v1::TOOL_CALL_REFUSED);
    EXPECT_EQ(t2.tools(3).state(), v1::TOOL_CALL_DONE);
    EXPECT_FALSE(t2.tools(3).is_error());
    EXPECT_EQ(closed.last_turn_at_ns(), 50);

    // Another reason stays.
    v1::Turn capped = turn("t2", v1::ROLE_ASSISTANT, "", false);
    // The turn is still open but already carries a reason, which closing must not overwrite with
    // STOPPED.
    capped.set_stop_reason(v1::STOP_REASON_MAX_TOKENS);
    auto keeps = withTurns({turn("t1", v1::ROLE_USER), capped});
    closeStoppedTurn(keeps, "t2", 1);
    EXPECT_EQ(keeps.turns(1).stop_reason(), v1::STOP_REASON_MAX_TOKENS);

    // An earlier turn of that id, a later assistant turn, no turns at all: only the state moves.
    for (auto conversation :
         {withTurns({turn("t2", v1::ROLE_ASSISTANT), turn("t3", v1::ROLE_USER)}),
          withTurns({turn("t1", v1::ROLE_USER), turn("t4", v1::ROLE_ASSISTANT, "", false)}), withTurns({})}) {
        // Copied before the call, as the turns are compared one by one with what they were. In the
        // first conversation t2 is not the last turn, in the second the last assistant turn is t4,
        // and in the third there is no user turn to answer.
        const auto turns = conversation.turns();
        closeStoppedTurn(conversation, "t2", 1);
        // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
        // count.
        ASSERT_EQ(conversation.turns_size(), turns.size());
        for (int i = 0; i < turns.size(); ++i)
            EXPECT_TRUE(MessageDifferencer::Equals(conversation.turns(i), turns.Get(i)));
        EXPECT_EQ(conversation.state(), v1::CONVERSATION_IDLE);
        EXPECT_FALSE(conversation.has_pending());
    }
}

// An unfinished assistant turn gets the note after its text, set off by a blank line only when
// there is text to set off. If the last turn is the user's, or there are no turns, a new assistant
// turn holds the note alone, with the next free id: t2 after t1, or t1 in an empty conversation.
TEST(Turns, CloseAfterRestartNotesTheCutTurn) {
    struct Case {
        std::vector<v1::Turn> turns;
        std::string id;
        std::string text;
        int count;
    };
    const std::vector<Case> cases = {
        {{turn("t1", v1::ROLE_USER), turn("t2", v1::ROLE_ASSISTANT, "partial", false)},
         "t2",
         "partial\n\n(the daemon restarted during this turn)",
         2},
        {{turn("t1", v1::ROLE_USER), turn("t2", v1::ROLE_ASSISTANT, "", false)},
         "t2",
         "(the daemon restarted during this turn)",
         2},
        {{turn("t1", v1::ROLE_USER)}, "t2", "(the daemon restarted during this turn)", 2},
        {{}, "t1", "(the daemon restarted during this turn)", 1},
    };
    for (const auto& c : cases) {
        auto conversation = withTurns(c.turns);
        closeAfterRestart(conversation, 999);
        ASSERT_EQ(conversation.turns_size(), c.count);
        const v1::Turn& last = conversation.turns(c.count - 1);
        EXPECT_EQ(last.turn_id(), c.id);
        EXPECT_EQ(last.text(), c.text);
        EXPECT_TRUE(last.done());
        EXPECT_EQ(last.role(), v1::ROLE_ASSISTANT);
        EXPECT_EQ(last.stop_reason(), v1::STOP_REASON_RESTARTED);
        // Unlike a stop, a restart moves this time even when it closes a turn that was already
        // there.
        EXPECT_EQ(conversation.last_turn_at_ns(), 999);
        EXPECT_EQ(conversation.state(), v1::CONVERSATION_IDLE);
        EXPECT_FALSE(conversation.has_pending());
    }
}

TEST(Turns, FoldForcesTheAssistantReplacesWholeAndFollowsTheLastCall) {
    auto conversation = withTurns({turn("t1", v1::ROLE_USER)});
    // The id t2 is not held yet, so this piece is appended. Its user role is wrong on purpose:
    // fold stores an assistant turn whatever role the piece names.
    v1::Turn first = turn("t2", v1::ROLE_USER, "a", false);
    first.add_tools()->set_result_text("old");
    fold(conversation, first, 500);
    ASSERT_EQ(conversation.turns_size(), 2);
    EXPECT_EQ(conversation.turns(1).role(), v1::ROLE_ASSISTANT);
    EXPECT_EQ(conversation.state(), v1::CONVERSATION_THINKING);
    // Comes from the time given to fold, not from the turn's own 100.
    EXPECT_EQ(conversation.last_turn_at_ns(), 500);

    // The same id again, so the held turn is replaced and the count stays at 2. With no time of
    // its own, the piece takes the 600 given to fold.
    v1::Turn asking = turn("t2", v1::ROLE_UNSPECIFIED, "ab", false);
    asking.set_at_ns(0);
    asking.add_tools()->set_state(v1::TOOL_CALL_AWAITING_APPROVAL); // not the last: not looked at
    auto* last = asking.add_tools();
    last->set_call_id("c9");
    last->set_tool("tune");
    last->set_arguments_json("{\"hz\":1}");
    last->set_reason("changes the radio");
    // As the last call it decides the state: the conversation waits, and the pending action is
    // filled from this call's fields. Waiting on the client is what sets view_tool.
    last->set_state(v1::TOOL_CALL_AWAITING_CLIENT);
    last->add_offers(v1::APPROVAL_SCOPE_ONCE);
    fold(conversation, asking, 600);
    ASSERT_EQ(conversation.turns_size(), 2);
    EXPECT_EQ(conversation.turns(1).tools_size(), 2);
    EXPECT_EQ(conversation.turns(1).at_ns(), 600);
    EXPECT_EQ(conversation.turns(1).tools(0).result_text(), "") << "the old turn is replaced whole";
    EXPECT_EQ(conversation.state(), v1::CONVERSATION_WAITING);
    EXPECT_EQ(conversation.pending().call_id(), "c9");
    EXPECT_EQ(conversation.pending().tool(), "tune");
    EXPECT_EQ(conversation.pending().arguments_json(), "{\"hz\":1}");
    EXPECT_EQ(conversation.pending().reason(), "changes the radio");
    EXPECT_TRUE(conversation.pending().view_tool());
    ASSERT_EQ(conversation.pending().offers_size(), 1);

    // Once the last call runs, nothing is left to wait for: the state returns to thinking and the
    // pending action goes, although the first call still awaits approval.
    v1::Turn running = asking;
    running.mutable_tools(1)->set_state(v1::TOOL_CALL_RUNNING);
    fold(conversation, running, 700);
    EXPECT_EQ(conversation.state(), v1::CONVERSATION_THINKING);
    EXPECT_FALSE(conversation.has_pending());

    v1::Turn done = running;
    done.set_done(true);
    done.mutable_tools(1)->set_state(v1::TOOL_CALL_AWAITING_APPROVAL);
    fold(conversation, done, 800);
    EXPECT_EQ(conversation.state(), v1::CONVERSATION_IDLE) << "a done turn is idle whatever its calls say";
    EXPECT_FALSE(conversation.has_pending());
}

TEST(Turns, RedactedClearsEveryTextField) {
    const std::string key = "sk-abcdefgh12345678";
    v1::Turn dirty = turn("t2" + key, v1::ROLE_ASSISTANT, "key " + key, false);
    auto* call = dirty.add_tools();
    // Together with the turn id and text set above, this puts the key into every field that the
    // joined string below reads back.
    for (auto* field : {call->mutable_call_id(), call->mutable_tool(), call->mutable_arguments_json(),
                        call->mutable_result_text(), call->mutable_result_json(), call->mutable_reason()})
        *field = "x" + key;
    call->set_allowed_by(key); // not a text the worker controls
    const v1::Turn clean = redacted(dirty, key);
    const std::string printed = clean.turn_id() + clean.text() + clean.tools(0).call_id() +
                                clean.tools(0).tool() + clean.tools(0).arguments_json() +
                                clean.tools(0).result_text() + clean.tools(0).result_json() +
                                clean.tools(0).reason();
    EXPECT_EQ(printed.find(key), std::string::npos);
    EXPECT_NE(printed.find("[key]"), std::string::npos);
    EXPECT_EQ(clean.tools(0).allowed_by(), key);
    // With an empty key, or forms made from none, the turn must come back equal to the input.
    EXPECT_TRUE(MessageDifferencer::Equals(redacted(dirty, ""), dirty));
    // The store works the forms out once per worker; they must clean exactly as the key does.
    EXPECT_TRUE(MessageDifferencer::Equals(redacted(dirty, KeyForms(key)), clean));
    EXPECT_TRUE(MessageDifferencer::Equals(redacted(dirty, KeyForms()), dirty));
}

TEST(Turns, MilestonesIgnoreSeqTimeAndUnfinishedText) {
    // The comparison names a turn's fields one by one: a new field must be added there too.
    ASSERT_EQ(v1::Turn::descriptor()->field_count(), 7);
    auto base = withTurns({turn("t1", v1::ROLE_USER, "hi"), turn("t2", v1::ROLE_ASSISTANT, "a", false)});
    // The copy drops what changes while a reply streams: the sequence number, the conversation's
    // time and the text of a turn that is not done. The finished turn keeps its text.
    const auto copy = milestones(base);
    EXPECT_EQ(copy.seq(), 0u);
    EXPECT_EQ(copy.last_turn_at_ns(), 0);
    EXPECT_EQ(copy.turns(1).text(), "");
    EXPECT_EQ(copy.turns(0).text(), "hi");

    struct Case {
        const char* what;
        void (*change)(v1::Conversation&);
        bool same;
    };
    // Each row makes one change to the base and says whether the milestones stay equal. A turn's
    // own time counts as a milestone, although the conversation's last-turn time does not.
    const std::vector<Case> cases = {
        {"seq", [](v1::Conversation& c) { c.set_seq(9); }, true},
        {"time", [](v1::Conversation& c) { c.set_last_turn_at_ns(9); }, true},
        {"streamed text", [](v1::Conversation& c) { c.mutable_turns(1)->set_text("abc"); }, true},
        {"finished text", [](v1::Conversation& c) { c.mutable_turns(0)->set_text("ho"); }, false},
        {"done", [](v1::Conversation& c) { c.mutable_turns(1)->set_done(true); }, false},
        {"a call", [](v1::Conversation& c) { c.mutable_turns(1)->add_tools(); }, false},
        {"a turn", [](v1::Conversation& c) { *c.add_turns() = turn("t3", v1::ROLE_USER); }, false},
        {"state", [](v1::Conversation& c) { c.set_state(v1::CONVERSATION_IDLE); }, false},
        {"pending", [](v1::Conversation& c) { c.clear_pending(); }, false},
        {"mode", [](v1::Conversation& c) { c.set_mode(v1::APPROVAL_MODE_AUTO); }, false},
        {"turn time", [](v1::Conversation& c) { c.mutable_turns(1)->set_at_ns(1); }, false},
    };
    for (const auto& c : cases) {
        auto changed = base;
        c.change(changed);
        // The direct comparison and the comparison of reduced copies must give the same answer, so
        // a change to one has to be matched in the other.
        EXPECT_EQ(sameMilestones(base, changed), c.same) << c.what;
        EXPECT_EQ(MessageDifferencer::Equals(milestones(base), milestones(changed)), c.same) << c.what;
    }
}

// The shortcut a streamed commit takes must agree with comparing the records: it may only say
// "same" when the fold really leaves the milestones alone, and it should say so for streamed text.
TEST(Turns, FoldOnlyStreamsWhenTheMilestonesStay) {
    auto streaming = withTurns({turn("t1", v1::ROLE_USER, "hi"), turn("t2", v1::ROLE_ASSISTANT, "a", false)});
    // Folding an open turn with no waiting call removes a pending action. Left in place, it would
    // make every row change a milestone.
    streaming.clear_pending();
    struct Case {
        const char* what;
        // The first function adjusts the held conversation, the second the incoming piece; both
        // start from values that would stream.
        void (*conversation)(v1::Conversation&);
        void (*piece)(v1::Turn&);
        bool streams;
    };
    // A piece without a time takes the current one, so it streams only if the held turn already
    // has 777; a held 100 would become 777, which is a milestone change.
    const std::vector<Case> cases = {
        {"more text", [](v1::Conversation&) {}, [](v1::Turn&) {}, true},
        {"no time, the held one is now", [](v1::Conversation& c) { c.mutable_turns(1)->set_at_ns(777); },
         [](v1::Turn& t) { t.set_at_ns(0); }, true},
        {"no time, the held one is older", [](v1::Conversation&) {}, [](v1::Turn& t) { t.set_at_ns(0); },
         false},
        {"the same call", [](v1::Conversation& c) { c.mutable_turns(1)->add_tools()->set_call_id("c1"); },
         [](v1::Turn& t) { t.add_tools()->set_call_id("c1"); }, true},
        {"done", [](v1::Conversation&) {}, [](v1::Turn& t) { t.set_done(true); }, false},
        {"a new turn", [](v1::Conversation&) {}, [](v1::Turn& t) { t.set_turn_id("t4"); }, false},
        {"the user's turn", [](v1::Conversation&) {}, [](v1::Turn& t) { t.set_turn_id("t1"); }, false},
        {"a call", [](v1::Conversation&) {}, [](v1::Turn& t) { t.add_tools()->set_call_id("c1"); }, false},
        {"a call awaiting approval",
         [](v1::Conversation& c) {
             // The call is the same on both sides, yet folding it would move the conversation from
             // thinking to waiting and add a pending action, so equal calls alone are not enough.
             c.mutable_turns(1)->add_tools()->set_state(v1::TOOL_CALL_AWAITING_APPROVAL);
         },
         [](v1::Turn& t) { t.add_tools()->set_state(v1::TOOL_CALL_AWAITING_APPROVAL); }, false},
        {"the call changes", [](v1::Conversation& c) { c.mutable_turns(1)->add_tools()->set_call_id("c1"); },
         [](v1::Turn& t) { t.add_tools()->set_call_id("c2"); }, false},
        {"a stop reason", [](v1::Conversation&) {},
         [](v1::Turn& t) { t.set_stop_reason(v1::STOP_REASON_STOPPED); }, false},
        {"the held turn is done", [](v1::Conversation& c) { c.mutable_turns(1)->set_done(true); },
         [](v1::Turn&) {}, false},
        {"idle before", [](v1::Conversation& c) { c.set_state(v1::CONVERSATION_IDLE); }, [](v1::Turn&) {},
         false},
        {"a pending action before", [](v1::Conversation& c) { c.mutable_pending()->set_call_id("c0"); },
         [](v1::Turn&) {}, false},
    };
    constexpr std::int64_t kNow = 777;
    for (const auto& c : cases) {
        auto before = streaming;
        c.conversation(before);
        v1::Turn piece = turn("t2", v1::ROLE_ASSISTANT, "a longer text", false);
        c.piece(piece);
        const bool streams = foldOnlyStreams(before, piece, kNow);
        EXPECT_EQ(streams, c.streams) << c.what;
        // The fold runs for each row, but its result is checked only where the shortcut said yes.
        // A wrong yes would hide a change, while a no merely leads to the full comparison.
        auto after = before;
        fold(after, piece, kNow);
        if (streams) {
            EXPECT_TRUE(sameMilestones(before, after)) << c.what;
        }
    }
}

// The search goes from the last turn backwards, and within a turn from the first call onwards.
// Here c1 occurs once in t2 and twice in t4, and only the first of the two in t4 changes.
TEST(Turns, UpdateCallTakesTheNewestTurnFirst) {
    v1::Turn older = turn("t2", v1::ROLE_ASSISTANT);
    older.add_tools()->set_call_id("c1");
    v1::Turn newer = turn("t4", v1::ROLE_ASSISTANT);
    newer.add_tools()->set_call_id("c0");
    newer.add_tools()->set_call_id("c1");
    newer.add_tools()->set_call_id("c1");
    auto conversation = withTurns({older, turn("t3", v1::ROLE_USER), newer});
    EXPECT_TRUE(
        updateCall(conversation, "c1", [](v1::ToolCall& call) { call.set_state(v1::TOOL_CALL_DONE); }));
    EXPECT_EQ(conversation.turns(0).tools(0).state(), v1::TOOL_CALL_STATE_UNSPECIFIED);
    EXPECT_EQ(conversation.turns(2).tools(1).state(), v1::TOOL_CALL_DONE);
    EXPECT_EQ(conversation.turns(2).tools(2).state(), v1::TOOL_CALL_STATE_UNSPECIFIED);
    // An unknown call id must return false and leave the conversation exactly as it was.
    const auto before = conversation;
    EXPECT_FALSE(
        updateCall(conversation, "zz", [](v1::ToolCall& call) { call.set_state(v1::TOOL_CALL_DONE); }));
    EXPECT_TRUE(MessageDifferencer::Equals(conversation, before));
}

TEST(Turns, ReplayCoversTheGapOrSendsTheCurrent) {
    // Holds the sequence numbers 7 to 70 without a gap, the last of them being the current
    // snapshot.
    std::deque<ConversationPtr> history;
    for (std::uint64_t seq = 7; seq <= 70; ++seq) {
        auto snapshot = std::make_shared<v1::Conversation>();
        snapshot->set_seq(seq);
        history.push_back(snapshot);
    }
    const ConversationPtr current = history.back();
    auto range = [](std::uint64_t first) {
        std::vector<std::uint64_t> seqs;
        for (std::uint64_t seq = first; seq <= 70; ++seq)
            seqs.push_back(seq);
        return seqs;
    };
    struct Case {
        std::uint64_t since;
        std::vector<std::uint64_t> seqs;
    };
    // A reader at 6 needs 7 next, which is the oldest held, so it gets the full run. A reader at 5
    // needs 6, which is gone, and gets only the current snapshot. So does one at 80, ahead of the
    // current number, while one at 70 is up to date and gets nothing.
    const std::vector<Case> cases = {{10, range(11)}, {6, range(7)}, {5, {70}}, {0, {70}},
                                     {80, {70}},      {70, {}},      {69, {70}}};
    for (const auto& c : cases) {
        std::vector<std::uint64_t> got;
        for (const auto& snapshot : replay(history, current, c.since))
            got.push_back(snapshot->seq());
        EXPECT_EQ(got, c.seqs) << "since " << c.since;
    }
    EXPECT_EQ(replay({}, current, 69).size(), 1u) << "after a restart the history is empty";
}

} // namespace
} // namespace corvane::server
