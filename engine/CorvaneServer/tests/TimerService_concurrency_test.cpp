// The timer service: one-shot and repeating entries, cancellation, a blocked job that does not hold up
// other timers, and stop().

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "CorvaneServer/TimerService.hpp"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;

// A flag one thread raises and another waits for.
class Latch {
public:
    // Declared before the service in each test, so the workers are joined before a latch goes.
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    bool wait(std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

TEST(TimerService, RunsAOneShotJobAfterItsDelay) {
    Latch ran;
    const auto start = TimerService::Clock::now();
    TimerService::Clock::time_point at;
    TimerService timers;
    timers.schedule(30ms, [&] {
        at = TimerService::Clock::now();
        ran.open();
    });
    ASSERT_TRUE(ran.wait());
    EXPECT_GE(at - start, 30ms);
    EXPECT_EQ(timers.pending(), 0u);
}

// Delays that put the deadline at `at`, however long the scheduling thread took to get here.
TimerService::Clock::duration until(TimerService::Clock::time_point at) {
    return at - TimerService::Clock::now();
}

TEST(TimerService, RunsEntriesInDeadlineOrder) {
    std::mutex mutex;
    std::vector<int> order;
    Latch busy, release, done;
    auto record = [&](int n) {
        std::lock_guard lock(mutex);
        order.push_back(n);
        if (order.size() == 3)
            done.open();
    };
    TimerService timers(1);
    // The one worker is held until every entry is in, so none runs while the others are scheduled;
    // the deadlines are counted from one moment, so a slow scheduling thread does not reorder them.
    timers.schedule(0ms, [&] {
        busy.open();
        release.wait();
    });
    ASSERT_TRUE(busy.wait());
    const auto base = TimerService::Clock::now();
    timers.schedule(until(base + 60ms), [&] { record(3); });
    timers.schedule(until(base + 20ms), [&] { record(1); });
    timers.schedule(until(base + 40ms), [&] { record(2); });
    release.open();
    ASSERT_TRUE(done.wait());
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(TimerService, ACancelledEntryNeverRuns) {
    std::atomic<bool> cancelledRan{false};
    Latch busy, release, later;
    TimerService timers(1);
    // The one worker is held, so the entry is still pending when it is cancelled, however slowly
    // this thread gets there; it is due before the later one, which runs once the worker is free.
    timers.schedule(0ms, [&] {
        busy.open();
        release.wait();
    });
    ASSERT_TRUE(busy.wait());
    const auto id = timers.schedule(1ms, [&] { cancelledRan = true; });
    timers.schedule(50ms, [&] { later.open(); });
    EXPECT_TRUE(timers.cancel(id));
    EXPECT_FALSE(timers.cancel(id)); // already gone
    release.open();
    ASSERT_TRUE(later.wait());
    EXPECT_FALSE(cancelledRan);
}

TEST(TimerService, ATickerRepeatsUntilItsJobSaysStop) {
    std::atomic<int> runs{0};
    Latch done;
    TimerService timers;
    const auto id = timers.scheduleRepeating(5ms, [&] {
        if (++runs == 4) {
            done.open();
            return false;
        }
        return true;
    });
    ASSERT_TRUE(done.wait());
    EXPECT_FALSE(timers.cancel(id)); // it ended by itself
    EXPECT_EQ(timers.pending(), 0u);
    EXPECT_EQ(runs, 4);
}

TEST(TimerService, ACancelledTickerIsNotRunAgain) {
    std::atomic<int> runs{0};
    Latch first, release, later;
    TimerService timers;
    const auto id = timers.scheduleRepeating(5ms, [&] {
        if (++runs == 1) {
            first.open();
            release.wait(); // cancelled while this run is under way
        }
        return true;
    });
    ASSERT_TRUE(first.wait());
    EXPECT_FALSE(timers.cancel(id)); // running: not pending, but will not repeat
    release.open();
    timers.schedule(50ms, [&] { later.open(); });
    ASSERT_TRUE(later.wait());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(timers.pending(), 0u);
}

TEST(TimerService, ABlockedJobDoesNotHoldUpOtherTimers) {
    Latch blocked, release, other;
    TimerService timers(2);
    timers.schedule(0ms, [&] {
        blocked.open();
        release.wait();
    });
    ASSERT_TRUE(blocked.wait());
    timers.schedule(10ms, [&] { other.open(); });
    EXPECT_TRUE(other.wait());
    release.open();
}

TEST(TimerService, StopWaitsForRunningJobsAndDropsPendingOnes) {
    auto timers = std::make_unique<TimerService>();
    Latch started;
    std::atomic<bool> finished{false}, pendingRan{false}, lateRan{false};
    timers->schedule(0ms, [&] {
        started.open();
        std::this_thread::sleep_for(50ms);
        finished = true;
    });
    timers->schedule(1h, [&] { pendingRan = true; });
    ASSERT_TRUE(started.wait());
    timers->stop();
    EXPECT_TRUE(finished);
    timers->schedule(0ms, [&] { lateRan = true; });
    EXPECT_EQ(timers->pending(), 0u);
    timers->stop(); // idempotent
    timers.reset();
    EXPECT_FALSE(pendingRan);
    EXPECT_FALSE(lateRan);
}

TEST(TimerService, JobsMayScheduleAndCancelFromTheirOwnThread) {
    Latch second;
    TimerService timers;
    timers.schedule(1ms, [&] {
        const auto dropped = timers.schedule(1h, [] {});
        timers.cancel(dropped);
        timers.schedule(1ms, [&] { second.open(); });
    });
    EXPECT_TRUE(second.wait());
}

} // namespace
} // namespace corvane::server
