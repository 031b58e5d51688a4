#include "CorvaneServer/AI/SnapshotPool.hpp"

#include <string>
#include <vector>

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

namespace corvane::server {
namespace {

namespace v1 = corvane::v1;
using google::protobuf::util::MessageDifferencer;

v1::Conversation conversation(int turns, const std::string& text) {
    v1::Conversation made;
    made.set_conversation_id("conv_" + text);
    made.set_seq(static_cast<std::uint64_t>(turns));
    for (int i = 0; i < turns; ++i) {
        v1::Turn& turn = *made.add_turns();
        turn.set_turn_id("t" + std::to_string(i + 1));
        turn.set_text(text + std::to_string(i));
        if (i % 2 == 1)
            turn.add_tools()->set_call_id("c" + std::to_string(i));
    }
    return made;
}

// A snapshot copied into reused storage is exactly its record, whatever the record the storage held
// before: more turns, fewer, other calls, a pending action or an error that the new one lacks.
TEST(SnapshotPool, AReusedSnapshotHoldsOnlyItsRecord) {
    auto pool = SnapshotPool::create(2);
    v1::Conversation rich = conversation(6, std::string(300, 'r'));
    rich.mutable_pending()->set_call_id("c5");
    rich.mutable_error()->set_code("INTERNAL");
    const std::vector<v1::Conversation> records = {rich, conversation(2, "short"), conversation(0, "empty"),
                                                   conversation(9, "long"), rich};
    for (const auto& record : records) {
        ConversationPtr snapshot = pool->copyOf(record);
        EXPECT_TRUE(MessageDifferencer::Equals(*snapshot, record)) << record.conversation_id();
        snapshot.reset();
        EXPECT_EQ(pool->spareCount(), 1u);
    }
}

TEST(SnapshotPool, KeepsAtMostItsSparesAndOutlivesNoSnapshot) {
    auto pool = SnapshotPool::create(2);
    std::vector<ConversationPtr> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(pool->copyOf(conversation(3, "x")));
    held.clear();
    EXPECT_EQ(pool->spareCount(), 2u);
    ConversationPtr late = pool->copyOf(conversation(1, "late"));
    EXPECT_EQ(pool->spareCount(), 1u);
    pool.reset();
    EXPECT_EQ(late->turns_size(), 1); // still whole after the pool has gone
    late.reset();                     // and freed without it
}

// A snapshot that shares turns owns copies of the rewritten ones, reads the others from the whole
// snapshot, outlives every other holder of that one and frees only what it owns (ASan checks both).
TEST(SnapshotPool, ASharingSnapshotOwnsOnlyItsRewrittenTurns) {
    auto pool = SnapshotPool::create(2);
    v1::Conversation record = conversation(5, "turn");
    ConversationPtr whole = pool->copyOf(record);
    record.set_seq(record.seq() + 1);
    record.mutable_turns(1)->set_text("rewritten 1");
    record.mutable_turns(4)->set_text("rewritten 4");
    const v1::Conversation expected = record;
    ConversationPtr shared = SnapshotPool::sharing(whole, record, {1, 4});
    EXPECT_TRUE(MessageDifferencer::Equals(record, expected)) << "the record is left as it was";
    for (int at = 0; at < 5; ++at)
        EXPECT_EQ(&shared->turns(at) == &whole->turns(at), at != 1 && at != 4) << "turn " << at;
    whole.reset();
    EXPECT_EQ(pool->spareCount(), 0u) << "the whole snapshot is still shared";
    record.mutable_turns(0)->set_text("changed after");
    EXPECT_TRUE(MessageDifferencer::Equals(*shared, expected)) << shared->DebugString();
    shared.reset();
    EXPECT_EQ(pool->spareCount(), 1u);
}

} // namespace
} // namespace corvane::server
