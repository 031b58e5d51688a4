#include "CorvaneClient/Link/CallPool.hpp"
#include "CorvaneClient/Link/Task.hpp"
#include "ManualMainQueue.hpp"
#include "Session/QtMainQueue.hpp"
#include "SessionHarness.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvane::app {
namespace {

using namespace std::chrono_literals;
using testing::ManualMainQueue;

struct TaskTest : ::testing::Test {
    ManualMainQueue queue;
    CallPool pool{2};
    std::vector<std::string> steps;

    ~TaskTest() override {
        pool.stop(1s);
        queue.runQueued();
    }
};

Task<> sleeper(MainQueue& queue, MainQueue::Duration d, std::vector<std::string>& steps) {
    steps.push_back("start");
    auto nap = sleepFor(queue, d);
    const bool slept = co_await nap;
    steps.push_back(slept ? "woke" : "cancelled");
}

TEST_F(TaskTest, SleepWakesAfterItsDelayOrAtOnceWhenCancelled) {
    Task<> t = sleeper(queue, 3s, steps);
    // Eager: it ran up to its wait already.
    EXPECT_EQ(steps, std::vector<std::string>{"start"});
    queue.advance(2900ms);
    EXPECT_FALSE(t.done());
    queue.advance(200ms);
    EXPECT_TRUE(t.done());
    EXPECT_EQ(steps, (std::vector<std::string>{"start", "woke"}));

    steps.clear();
    Task<> c = sleeper(queue, 1h, steps);
    c.cancel();
    // The cancel wakes it through the queue, not inside cancel() itself.
    EXPECT_EQ(steps, std::vector<std::string>{"start"});
    queue.runQueued();
    EXPECT_TRUE(c.done());
    EXPECT_EQ(steps, (std::vector<std::string>{"start", "cancelled"}));
    // Its timer is gone with it: an hour later nothing runs twice.
    queue.advance(2h);
    EXPECT_EQ(steps.size(), 2u);
}

Task<int> square(MainQueue& queue, CallPool& pool, int n, std::thread::id& ranOn) {
    auto call = offThread(queue, pool, [n, &ranOn](std::stop_token) {
        ranOn = std::this_thread::get_id();
        return n * n;
    });
    const int v = co_await call;
    co_return v;
}

Task<std::string> failing(MainQueue& queue, CallPool& pool) {
    auto call = offThread(queue, pool,
                          [](std::stop_token) -> int { throw std::runtime_error("refused by the peer"); });
    try {
        co_await call;
    } catch (const std::exception& e) {
        co_return std::string(e.what());
    }
    co_return std::string("no error");
}

Task<int> sumOfSquares(MainQueue& queue, CallPool& pool, std::thread::id& ranOn) {
    Task<int> a = square(queue, pool, 3, ranOn);
    Task<int> b = square(queue, pool, 4, ranOn);
    const int x = co_await a;
    const int y = co_await b;
    co_return x + y;
}

Task<> resultInto(Task<int> inner, int& out) {
    out = co_await inner;
}

Task<> errorInto(Task<std::string> inner, std::string& out) {
    out = co_await inner;
}

TEST_F(TaskTest, OffThreadRunsOnThePoolAndResumesOnTheQueue) {
    std::thread::id ranOn;
    int total = 0;
    Task<> t = resultInto(sumOfSquares(queue, pool, ranOn), total);
    ASSERT_TRUE(queue.runUntil([&] { return t.done(); }));
    EXPECT_EQ(total, 25);
    EXPECT_NE(ranOn, std::this_thread::get_id());

    std::string error;
    Task<> e = errorInto(failing(queue, pool), error);
    ASSERT_TRUE(queue.runUntil([&] { return e.done(); }));
    EXPECT_EQ(error, "refused by the peer");
}

Task<> stoppable(MainQueue& queue, CallPool& pool, std::string& out) {
    auto call = offThread(queue, pool, [](std::stop_token stop) {
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(1ms);
        }
        return std::string("stopped by the token");
    });
    out = co_await call;
}

TEST_F(TaskTest, CancelReachesTheCallAndAStoppedPoolRefuses) {
    std::string out;
    Task<> t = stoppable(queue, pool, out);
    t.cancel();
    ASSERT_TRUE(queue.runUntil([&] { return t.done(); }));
    EXPECT_EQ(out, "stopped by the token");

    ASSERT_TRUE(pool.stop(1s));
    std::string error;
    Task<> refused = errorInto(failing(queue, pool), error);
    EXPECT_TRUE(refused.done());
    EXPECT_EQ(error, "the app is quitting");
}

TEST_F(TaskTest, TasksCompareByIdentity) {
    Task<> a = sleeper(queue, 1s, steps);
    Task<> b = sleeper(queue, 1s, steps);
    Task<> copy = a;
    EXPECT_EQ(a, copy);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(Task<>().done());
    queue.advance(2s);
}

bool pumpUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return done();
}

TEST(QtMainQueueTest, PostsFromAnyThreadRunOnTheGuiThread) {
    testing::ensureApplication();
    QObject owner;
    QtMainQueue queue(&owner);
    EXPECT_TRUE(queue.isMainThread());
    std::atomic<int> ran{0};
    std::thread::id where;
    std::thread other([&] {
        EXPECT_FALSE(queue.isMainThread());
        queue.post([&] {
            where = std::this_thread::get_id();
            ++ran;
        });
    });
    other.join();
    EXPECT_EQ(ran.load(), 0);
    ASSERT_TRUE(pumpUntil([&] { return ran.load() == 1; }));
    EXPECT_EQ(where, std::this_thread::get_id());

    bool fired = false;
    bool cancelledFired = false;
    queue.postAfter(5ms, [&] { fired = true; });
    queue.postAfter(5ms, [&] { cancelledFired = true; })->cancel();
    ASSERT_TRUE(pumpUntil([&] { return fired; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(cancelledFired);
}

TEST(QtMainQueueTest, WorkForAGoneOwnerIsDropped) {
    testing::ensureApplication();
    auto owner = std::make_unique<QObject>();
    QtMainQueue queue(owner.get());
    bool ran = false;
    bool timerRan = false;
    queue.post([&] { ran = true; });
    queue.postAfter(1ms, [&] { timerRan = true; });
    owner.reset();
    bool later = false;
    QObject other;
    QtMainQueue second(&other);
    second.postAfter(20ms, [&] { later = true; });
    ASSERT_TRUE(pumpUntil([&] { return later; }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(timerRan);
}

} // namespace
} // namespace corvane::app
