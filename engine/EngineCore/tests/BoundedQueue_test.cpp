#include "EngineCore/BoundedQueue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace corvane::engine {
namespace {

using Queue = BoundedQueue<int>;
using namespace std::chrono_literals;

TEST(BoundedQueue, AFullQueueDropsAsItsModeSaysAndHandsBackWhatItLost) {
    struct Case {
        BoundedQueueOverflow overflow;
        Queue::PushOutcome outcome;
        int lost;
        std::vector<int> kept;
        std::uint64_t evicted;
    };
    for (const Case& c :
         {Case{BoundedQueueOverflow::dropOldest, Queue::PushOutcome::evictedOldest, 1, {2, 3}, 1},
          Case{BoundedQueueOverflow::dropNewest, Queue::PushOutcome::refused, 3, {1, 2}, 0}}) {
        Queue queue(2, c.overflow);
        EXPECT_EQ(queue.push(1).outcome, Queue::PushOutcome::enqueued);
        EXPECT_EQ(queue.push(2).outcome, Queue::PushOutcome::enqueued);
        const auto result = queue.push(3);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.lost, c.lost);
        std::vector<int> kept;
        while (auto v = queue.tryPop()) {
            kept.push_back(*v);
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(queue.takeEvictedCount(), c.evicted);
        EXPECT_EQ(queue.takeEvictedCount(), 0u); // taken
    }
}

TEST(BoundedQueue, AClosedQueueRefusesNewItemsButHandsOutWhatItHolds) {
    Queue queue(4, BoundedQueueOverflow::dropOldest);
    queue.push(7);
    queue.close();
    const auto late = queue.push(8);
    EXPECT_EQ(late.outcome, Queue::PushOutcome::closed);
    EXPECT_EQ(late.lost, 8);
    EXPECT_TRUE(queue.closed());
    EXPECT_FALSE(queue.ended());
    EXPECT_EQ(queue.pop(10s), 7);
    EXPECT_TRUE(queue.ended());
    // The end, not a wait: a wait would run to far past the bound.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(queue.pop(120s), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(BoundedQueue, PopTimesOutOnAnEmptyOpenQueue) {
    Queue queue(1, BoundedQueueOverflow::dropNewest);
    EXPECT_EQ(queue.pop(1ms), std::nullopt);
    EXPECT_FALSE(queue.ended());
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(queue.capacity(), 1u);
}

// A poll with no timeout takes what is there and never waits, open or closed, empty or not.
TEST(BoundedQueue, PopWithoutTimeoutTakesWhatIsThereAndNeverWaits) {
    for (const auto timeout : {0ms, -5ms}) {
        Queue queue(2, BoundedQueueOverflow::dropOldest);
        EXPECT_EQ(queue.pop(timeout), std::nullopt) << timeout.count();
        queue.push(4);
        queue.push(5);
        EXPECT_EQ(queue.pop(timeout), 4) << timeout.count();
        queue.close();
        EXPECT_EQ(queue.pop(timeout), 5) << timeout.count();
        EXPECT_EQ(queue.pop(timeout), std::nullopt) << timeout.count();
        EXPECT_TRUE(queue.ended());
    }
}

} // namespace
} // namespace corvane::engine
