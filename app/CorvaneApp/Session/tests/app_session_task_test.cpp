/*
 * Tests the coroutine tasks, the pools that run blocking calls for them, and the queues that bring
 * them back to the main thread. Most tests use a manual queue, where time passes and waiting
 * coroutines resume only when the test says so, while the calls run on real threads. The helper
 * coroutines note their results in variables of the test, which must therefore outlive them. The
 * Qt tests at the end pump a real event loop instead and so depend on real time.
 */
#include "CorvaneClient/Link/CallPool.hpp"
#include "CorvaneClient/Link/Task.hpp"
#include "ManualMainQueue.hpp"
#include "Session/QtMainQueue.hpp"
#include "SessionHarness.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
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

    // The pool stops first, so that what its last calls post is already in the queue when it is
    // run. All members still exist while this body runs.
    ~TaskTest() override {
        pool.stop(1s);
        queue.runQueued();
    }
};

// The sleep gives true after its full delay and false on a cancel, so the last step tells how it
// ended.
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
    // Stops 100 ms short of the 3 s delay; the next advance reaches 3.1 s and passes it.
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

// An exception thrown in the call is carried back and rethrown at the co_await. A refused or
// unstarted call surfaces there as well, which is why later tests use this helper with pools that
// never run its body.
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

// Tasks start at once, so both calls are under way before the first is awaited. The result is 9 +
// 16 = 25.
Task<int> sumOfSquares(MainQueue& queue, CallPool& pool, std::thread::id& ranOn) {
    Task<int> a = square(queue, pool, 3, ranOn);
    Task<int> b = square(queue, pool, 4, ranOn);
    const int x = co_await a;
    const int y = co_await b;
    co_return x + y;
}

// Takes the inner task by value, which keeps it in this coroutine's frame until its result has
// been written.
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
    // Resuming needs this thread: the worker's result waits in the queue until it is run here.
    ASSERT_TRUE(queue.runUntil([&] { return t.done(); }));
    EXPECT_EQ(total, 25);
    EXPECT_NE(ranOn, std::this_thread::get_id());

    std::string error;
    Task<> e = errorInto(failing(queue, pool), error);
    ASSERT_TRUE(queue.runUntil([&] { return e.done(); }));
    EXPECT_EQ(error, "refused by the peer");
}

// The call returns an ordinary value once the token is set, so a cancelled task can still deliver
// a result.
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

    // After the stop the call is refused without a turn of the queue. The text differs from the
    // one the call would throw, which shows that its body never ran.
    ASSERT_TRUE(pool.stop(1s));
    std::string error;
    Task<> refused = errorInto(failing(queue, pool), error);
    EXPECT_TRUE(refused.done());
    EXPECT_EQ(error, "the app is quitting");
}

// Jobs that block until released, each noting the thread it ran on and that thread's name.
struct HeldJobs {
    // Guards all the members below. Both waitEntered() and the jobs wait on the one condition
    // variable, so every change wakes all waiters.
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    int entered = 0;
    std::set<std::thread::id> threads;
    std::set<std::string> names;

    CallPool::Job job() {
        return [this] {
            // Linux limits a thread name to 16 bytes with its end mark.
            char name[16] = {};
            ::pthread_getname_np(::pthread_self(), name, sizeof name);
            std::unique_lock lock(mu);
            threads.insert(std::this_thread::get_id());
            names.insert(name);
            ++entered;
            cv.notify_all();
            // Waiting gives up the lock, so further jobs can enter while this one is held. The job
            // uses this object, which must stay alive until the job has ended.
            cv.wait(lock, [this] { return released; });
        };
    }
    // A bound only against a hang: what is waited for happens at once when all is well.
    bool waitEntered(int n) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, 60s, [&] { return entered >= n; });
    }
    void release() {
        std::lock_guard lock(mu);
        released = true;
        cv.notify_all();
    }
};

TEST_F(TaskTest, AThreadEachRunsEveryCallWhileOthersAreHeldAndItsStopWaitsForTheirEnd) {
    CallPool each(CallPool::ThreadEach{});
    HeldJobs held;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(each.submit(held.job()));
    }
    // No job can leave before the release, so three entries mean three jobs running at the same
    // time.
    ASSERT_TRUE(held.waitEntered(3));
    // A fourth call runs while the three are still held.
    std::string out;
    Task<> fourth = stoppable(queue, each, out);
    fourth.cancel();
    ASSERT_TRUE(queue.runUntil([&] { return fourth.done(); }));
    EXPECT_EQ(out, "stopped by the token");
    {
        // The block ends the lock before release() takes the same mutex, which would otherwise
        // block this thread for good.
        std::lock_guard lock(held.mu);
        EXPECT_EQ(held.threads.size(), 3u) << "a thread of its own for each";
        EXPECT_EQ(held.names, std::set<std::string>{"corvane.wait"});
    }

    // The stop takes nothing new and waits for the held ones.
    EXPECT_FALSE(each.stop(0ms));
    EXPECT_FALSE(each.submit([] {}));
    held.release();
    EXPECT_TRUE(each.stop(60s));
}

TEST_F(TaskTest, ACallWhoseThreadCannotStartFailsInWordsAndHoldsNothing) {
    int tries = 0;
    // Replaces the way a thread is started with one that fails as the system does when it has no
    // threads left.
    CallPool each(CallPool::ThreadEach{"corvane.wait", [&tries](std::function<void()>) -> std::thread {
                                           ++tries;
                                           throw std::system_error(std::make_error_code(
                                               std::errc::resource_unavailable_try_again));
                                       }});
    std::string error;
    Task<> t = errorInto(failing(queue, each), error);
    ASSERT_TRUE(queue.runUntil([&] { return t.done(); }));
    EXPECT_EQ(error, "the app could not start a thread for the call: Resource temporarily unavailable");
    // One failed start is final for the call; it is not tried again.
    EXPECT_EQ(tries, 1);
    // A direct submit reports this by throwing, unlike a stopped pool, which returns false.
    EXPECT_THROW(each.submit([] {}), CallUnstarted);
    // Nothing left running: the stop has nothing to wait for.
    EXPECT_TRUE(each.stop(0ms));
}

// Two tasks made with the same arguments are still different, while a copy stands for the same
// coroutine. A task without a coroutine counts as done.
TEST_F(TaskTest, TasksCompareByIdentity) {
    Task<> a = sleeper(queue, 1s, steps);
    Task<> b = sleeper(queue, 1s, steps);
    Task<> copy = a;
    EXPECT_EQ(a, copy);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(Task<>().done());
    // Lets both sleeps run out, so the coroutines end while the queue and the steps still exist.
    queue.advance(2s);
}

// Gives up after ten seconds so that a lost event fails the test instead of hanging it. The
// condition is asked once more at the end, so a result that comes in the last round still counts.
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
    // The other thread has ended, yet its post has not run: it needs this thread's event loop,
    // which starts turning in the next line.
    EXPECT_EQ(ran.load(), 0);
    ASSERT_TRUE(pumpUntil([&] { return ran.load() == 1; }));
    EXPECT_EQ(where, std::this_thread::get_id());

    bool fired = false;
    bool cancelledFired = false;
    queue.postAfter(5ms, [&] { fired = true; });
    // Has the same delay as the timer before it, so once that one has fired, a cancel that did not
    // work would show up by the next round of events.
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
    // The owner goes before any events are processed, so both the post and the timer are still
    // pending at this point.
    owner.reset();
    bool later = false;
    QObject other;
    QtMainQueue second(&other);
    // A timer of 20 ms under a living owner marks the time. When it fires, the dropped 1 ms timer
    // would long have been due, so its silence means something.
    second.postAfter(20ms, [&] { later = true; });
    ASSERT_TRUE(pumpUntil([&] { return later; }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(timerRan);
}

} // namespace
} // namespace corvane::app
