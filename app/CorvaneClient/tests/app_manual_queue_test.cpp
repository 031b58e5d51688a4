#include "ManualMainQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace corvane::app::testing {
namespace {

// A wait whose condition hangs on something other than the queue (a window's events the predicate
// runs, a flag another thread sets without posting) looks at it again while the queue stays quiet,
// instead of only once the whole limit has passed; a condition that never holds still gives up.
TEST(ManualMainQueue, AQuietQueueStillLooksAtThePredicateAgain) {
    for (const auto time : {ManualMainQueue::Time::manual, ManualMainQueue::Time::real}) {
        SCOPED_TRACE(time == ManualMainQueue::Time::real ? "real time" : "manual time");
        ManualMainQueue queue(time);
        std::atomic<int> looked{0};
        // Nothing is ever posted: only the queue's own second looks can count past 2.
        EXPECT_FALSE(queue.runUntil([&] { return ++looked > 1000; }, std::chrono::milliseconds(1000)));
        EXPECT_GE(looked.load(), 3) << "looked at only as the wait began and as it gave up";
    }
}

} // namespace
} // namespace corvane::app::testing
