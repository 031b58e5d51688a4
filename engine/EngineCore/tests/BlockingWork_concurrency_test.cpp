// Under ThreadSanitizer too: what the bodies write is read by their callers once each call returns.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "EngineCore/BlockingWork.hpp"
#include "EngineCore/tests/support/CurrentThreadName.hpp"

namespace BlockingWork = corvane::engine::BlockingWork;
using corvane::engine::testing::currentThreadName;

namespace {

// Two calls at once: each body waits to see the other one running, which holds only when neither
// call waits for the other; they run on two threads, both named, neither the caller's.
TEST(BlockingWorkConcurrency, TwoCallsAtOnceRunOnTwoThreadsAndNeitherWaitsForTheOther) {
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    bool sawEachOther[2] = {false, false};
    std::thread::id ranOn[2];
    std::thread::id calledOn[2];
    std::string ranAs[2];
    const auto call = [&](int which) {
        calledOn[which] = std::this_thread::get_id();
        BlockingWork::run([&, which] {
            ranOn[which] = std::this_thread::get_id();
            ranAs[which] = currentThreadName();
            std::unique_lock guard(lock);
            ++running;
            changed.notify_all();
            // A bound only so that a fault fails the test instead of hanging it.
            sawEachOther[which] =
                changed.wait_for(guard, std::chrono::seconds(60), [&] { return running == 2; });
        });
    };
    std::thread first(call, 0);
    std::thread second(call, 1);
    first.join();
    second.join();
    for (int which : {0, 1}) {
        EXPECT_TRUE(sawEachOther[which]) << which;
        EXPECT_EQ(ranAs[which], BlockingWork::threadName.substr(0, 15)) << which;
        EXPECT_NE(ranOn[which], calledOn[0]) << which;
        EXPECT_NE(ranOn[which], calledOn[1]) << which;
    }
    EXPECT_NE(ranOn[0], ranOn[1]);
}

} // namespace
