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

} // namespace
} // namespace corvane::server
