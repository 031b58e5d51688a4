/*
 * Tests the gate between start-up steps and a stop that may arrive from another thread. runStep
 * runs a step unless the gate is armed, arm waits for a running step and refuses later ones, and
 * wait blocks from arm until end. Promises and atomics fix the order of threads, so the outcome
 * does not hang on timing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "CorvaneDaemon/TeardownGate.hpp"

namespace corvane::daemon {
namespace {

TEST(TeardownGate, WaitReturnsAtOnceWhenNoStopBegan) {
    TeardownGate gate;
    gate.wait();
    EXPECT_TRUE(gate.runStep([] {}));
    EXPECT_FALSE(gate.armed());
}

TEST(TeardownGate, ArmWaitsForTheStepUnderWayAndSkipsTheRest) {
    TeardownGate gate;
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> stepDone{false};
    std::thread start([&] {
        gate.runStep([&] {
            entered.set_value();
            release.get_future().wait();
            stepDone = true;
        });
    });
    // Arming before the step has begun would skip it, and nothing would then be left to wait for.
    entered.get_future().wait();
    auto armed = std::async(std::launch::async, [&] {
        gate.arm();
        return stepDone.load();
    });
    // arm() may not return while the step runs.
    EXPECT_EQ(armed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release.set_value();
    // True means the step had set its flag before arm() returned.
    EXPECT_TRUE(armed.get());
    start.join();

    bool ran = false;
    EXPECT_FALSE(gate.runStep([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST(TeardownGate, WaitHoldsUntilTheStopEnds) {
    TeardownGate gate;
    // Armed before the waiter starts, because wait() returns at once on a gate that was never
    // armed.
    gate.arm();
    std::atomic<bool> ended{false};
    std::thread waiter([&] {
        gate.wait();
        EXPECT_TRUE(ended.load());
    });
    // Set before end(), so the waiter sees true however late it runs.
    ended = true;
    gate.end();
    waiter.join();
}

TEST(TeardownGate, StepExceptionReleasesTheGate) {
    TeardownGate gate;
    EXPECT_THROW(gate.runStep([] { throw std::runtime_error("step failed"); }), std::runtime_error);
    gate.arm(); // would hang if the step still counted as running
    EXPECT_TRUE(gate.armed());
}

} // namespace
} // namespace corvane::daemon
