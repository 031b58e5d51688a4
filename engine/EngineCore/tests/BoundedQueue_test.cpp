/*
 * Checks a queue bounded by item count and, if a weight function is given, by total weight as
 * well. Each push reports an outcome and what was lost, and the tests compare that report with the
 * items that then come out and with the separate eviction count. The later tests follow the end of
 * a queue: close() stops new items, while held ones can still be popped before ended() turns true.
 * All of it runs on one thread, so no pop is woken by a later push.
 */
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
        // The item handed back: the evicted one or the refused one, depending on the mode.
        int lost;
        std::vector<int> kept;
        std::uint64_t evicted;
    };
    // Both cases push 1, 2, 3 into two places. dropOldest gives up 1 and keeps 2, 3; dropNewest
    // gives back 3 and keeps 1, 2, and its refusal is not in the evicted count.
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
        // tryPop returns nothing once the queue is empty, which ends the loop; the items come
        // oldest first.
        while (auto v = queue.tryPop()) {
            kept.push_back(*v);
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(queue.takeEvictedCount(), c.evicted);
        EXPECT_EQ(queue.takeEvictedCount(), 0u); // taken
    }
}

// Items weigh their own value: a bound of 10 holds 4 + 5, and 6 more gives up both.
TEST(BoundedQueue, AWeighedQueueIsBoundedByTheTotalWeightToo) {
    const auto weighOf = [](const int& v) { return static_cast<std::size_t>(v); };
    struct Case {
        const char* what;
        BoundedQueueOverflow overflow;
        std::vector<int> pushed;
        Queue::PushOutcome last;
        std::uint64_t lostByLast;
        std::vector<int> kept;
        std::uint64_t evicted;
    };
    // With a weight bound of 10, pushing 4 onto 4, 5, 1 makes 14, and dropping the first 4 brings
    // it back to 10. Pushing 6 onto 4, 5 makes 15, then 11, then 6, so two items go. An 11 can
    // never fit, so it is refused and the 4 stays instead of being evicted for nothing. That
    // refusal does count in takeEvictedCount() under dropOldest, whereas a refusal under
    // dropNewest does not.
    const Case cases[] = {
        {"within both bounds",
         BoundedQueueOverflow::dropOldest,
         {4, 5},
         Queue::PushOutcome::enqueued,
         0,
         {4, 5},
         0},
        {"exactly the bound",
         BoundedQueueOverflow::dropOldest,
         {4, 6},
         Queue::PushOutcome::enqueued,
         0,
         {4, 6},
         0},
        {"one oldest makes room",
         BoundedQueueOverflow::dropOldest,
         {4, 5, 1, 4},
         Queue::PushOutcome::evictedOldest,
         1,
         {5, 1, 4},
         1},
        {"two oldest make room",
         BoundedQueueOverflow::dropOldest,
         {4, 5, 6},
         Queue::PushOutcome::evictedOldest,
         2,
         {6},
         2},
        {"the count bound still holds",
         BoundedQueueOverflow::dropOldest,
         {1, 1, 1, 1, 1},
         Queue::PushOutcome::evictedOldest,
         1,
         {1, 1, 1, 1},
         1},
        {"heavier than the bound alone",
         BoundedQueueOverflow::dropOldest,
         {4, 11},
         Queue::PushOutcome::refused,
         1,
         {4},
         1},
        {"dropNewest refuses what does not fit",
         BoundedQueueOverflow::dropNewest,
         {4, 5, 2},
         Queue::PushOutcome::refused,
         1,
         {4, 5},
         0},
    };
    for (const Case& c : cases) {
        // Four items at most, weighing 10 at most; five items of weight 1 reach the count bound
        // long before the weight bound.
        Queue queue(4, c.overflow, 10, weighOf);
        Queue::PushResult result;
        for (int v : c.pushed) {
            // Overwritten by each push, so the checks below see the last one only, while the
            // evicted count covers them all.
            result = queue.push(v);
        }
        EXPECT_EQ(result.outcome, c.last) << c.what;
        EXPECT_EQ(result.lostCount, c.lostByLast) << c.what;
        EXPECT_EQ(queue.takeEvictedCount(), c.evicted) << c.what;
        std::vector<int> kept;
        while (auto v = queue.tryPop()) {
            kept.push_back(*v);
        }
        EXPECT_EQ(kept, c.kept) << c.what;
        // Taken out, the weight is free again.
        EXPECT_EQ(queue.push(10).outcome, Queue::PushOutcome::enqueued) << c.what;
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
    // Closed is not yet ended: the 7 is still inside.
    EXPECT_FALSE(queue.ended());
    EXPECT_EQ(queue.pop(10s), 7);
    EXPECT_TRUE(queue.ended());
    // The end, not a wait: a wait would run to far past the bound.
    const auto start = std::chrono::steady_clock::now();
    // An empty result here means the end, so it must come at once in spite of the 120 s timeout.
    EXPECT_EQ(queue.pop(120s), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(BoundedQueue, PopTimesOutOnAnEmptyOpenQueue) {
    Queue queue(1, BoundedQueueOverflow::dropNewest);
    EXPECT_EQ(queue.pop(1ms), std::nullopt);
    // pop gives nullopt for a timeout and for the end alike; ended() is what tells them apart.
    EXPECT_FALSE(queue.ended());
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(queue.capacity(), 1u);
}

// A poll with no timeout takes what is there and never waits, open or closed, empty or not.
TEST(BoundedQueue, PopWithoutTimeoutTakesWhatIsThereAndNeverWaits) {
    // A negative timeout must act like zero, neither waiting for ever nor refusing an item that is
    // there.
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
