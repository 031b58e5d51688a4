/*
 * Plays short scripts of changes on a conversation record and checks that a bounded history hands
 * back exactly what was committed. A helper applies one step to the record, a full copy is kept as
 * the reference, and the history then gets the same record with a hint naming the turn whose text
 * alone grew. After the last step the history is asked for what followed each sequence number it
 * still covers, and the answers are compared with the copies field by field. A second test checks
 * that clearing leaves nothing to give back.
 */
#include "CorvaneServer/AI/ConversationHistory.hpp"

#include <string>
#include <vector>

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

namespace corvane::server {
namespace {

namespace v1 = corvane::v1;
using google::protobuf::util::MessageDifferencer;

// One commit: a change of the record, and the turn it streams into (-1: any other change).
struct Step {
    const char* what;
    int streamed; // position of the turn whose text alone changes; -1 for a change of anything else
};

// Applies a step the way the store's commits change a record.
void change(v1::Conversation& conversation, const Step& step, int n) {
    // Each step raises seq by exactly one from 0, so the commit at index k carries seq k + 1; the
    // index arithmetic in the test below rests on this.
    conversation.set_seq(conversation.seq() + 1);
    conversation.set_last_turn_at_ns(1000 + n);
    const std::string what = step.what;
    if (what == "add") {
        v1::Turn& turn = *conversation.add_turns();
        // The size already counts the new turn: with t0 in place, the first add makes t2, at
        // position 1.
        turn.set_turn_id("t" + std::to_string(conversation.turns_size()));
        turn.set_text("first");
    } else if (what == "stream") {
        v1::Turn& turn = *conversation.mutable_turns(step.streamed);
        // The text only grows, as in a streamed reply: after adds at steps 0 and 1, streaming turn
        // 1 at steps 2 and 3 gives "first+2+3".
        turn.set_text(turn.text() + "+" + std::to_string(n));
    } else if (what == "finish") {
        conversation.mutable_turns(conversation.turns_size() - 1)->set_done(true);
        conversation.set_state(v1::CONVERSATION_IDLE);
    }
}

// Every snapshot the history makes and gives back for a watcher equals the record committed, whether it
// was copied whole or shares turns, and stays so while the record changes on.
TEST(ConversationHistory, GivesBackEverySnapshotAsCommitted) {
    const Step add{"add", -1}, finish{"finish", -1}, first{"stream", 0}, second{"stream", 1};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::size_t limit;
    };
    // With limit 3, six steps leave seqs 4 to 6, all of them streamed, so the commit that added
    // the turn they extend is no longer held.
    const std::vector<Case> cases = {
        {"a streamed reply, then its end", {add, add, second, second, second, finish}, 64},
        {"two unfinished turns streamed in turn", {add, add, first, second, first, second, add}, 64},
        {"a run longer than the history, its start dropped", {add, add, second, second, second, second}, 3},
        {"streamed runs split by another change",
         {add, add, second, second, finish, add, add, second, second, first},
         5},
        {"a streamed step first of all (nothing to build on)", {first, first, add}, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        v1::Conversation conversation;
        conversation.set_conversation_id("conv_x");
        conversation.set_state(v1::CONVERSATION_THINKING);
        conversation.add_turns()->set_turn_id("t0");
        ConversationHistory history(c.limit, SnapshotPool::create(2));
        std::vector<ConversationPtr> committed;
        for (std::size_t n = 0; n < c.steps.size(); ++n) {
            change(conversation, c.steps[n], static_cast<int>(n));
            // A separate full copy, taken before the commit, so that the checks notice both a
            // wrong snapshot and a commit that alters the record passed in.
            committed.push_back(std::make_shared<const v1::Conversation>(conversation));
            const ConversationPtr made = history.commit(conversation, c.steps[n].streamed);
            EXPECT_EQ(history.newest(), made);
            EXPECT_TRUE(MessageDifferencer::Equals(*made, *committed.back())) << made->DebugString();
            EXPECT_TRUE(MessageDifferencer::Equals(conversation, *committed.back())) << "the record is kept";
        }
        ASSERT_EQ(history.size(), std::min(c.limit, committed.size()));
        // For six commits and limit 3 this is 3: after(3) must give committed[3] to committed[5],
        // which are seqs 4 to 6.
        const std::size_t oldest = committed.size() - history.size();
        for (std::size_t since = oldest; since < committed.size(); ++since) {
            const auto given = history.after(since);
            ASSERT_EQ(given.size(), committed.size() - since) << "since " << since;
            for (std::size_t i = 0; i < given.size(); ++i) {
                EXPECT_TRUE(MessageDifferencer::Equals(*given[i], *committed[since + i]))
                    << "since " << since << ", seq " << committed[since + i]->seq() << ":\n"
                    << given[i]->DebugString() << "instead of\n"
                    << committed[since + i]->DebugString();
            }
        }
        // In that same case after(2) would have to begin at seq 3, already dropped; the answer is
        // empty rather than a run with a hole at its start.
        if (oldest > 0)
            EXPECT_TRUE(history.after(oldest - 1).empty()) << "a gap the history no longer covers";
    }
}

TEST(ConversationHistory, ClearedHoldsNothing) {
    ConversationHistory history(64, SnapshotPool::create(2));
    v1::Conversation conversation;
    conversation.set_seq(1);
    conversation.add_turns()->set_turn_id("t1");
    history.commit(conversation);
    conversation.set_seq(2);
    conversation.mutable_turns(0)->set_text("more");
    // This commit names turn 0 as streamed, so the history has taken both kinds of commit when it
    // is cleared.
    history.commit(conversation, 0);
    history.clear();
    EXPECT_EQ(history.size(), 0u);
    EXPECT_EQ(history.newest(), nullptr);
    EXPECT_TRUE(history.after(1).empty());
}

} // namespace
} // namespace corvane::server
