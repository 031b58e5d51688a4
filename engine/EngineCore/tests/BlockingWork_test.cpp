#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>

#include "EngineCore/BlockingWork.hpp"
#include "EngineCore/EngineError.hpp"

using corvane::engine::EngineError;
namespace BlockingWork = corvane::engine::BlockingWork;

namespace {

std::string currentThreadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// What the kernel keeps of the name: its first 15 bytes.
const std::string keptName(BlockingWork::threadName.substr(0, 15));

TEST(BlockingWork, ReturnsTheBodysValueFromAThreadOfItsOwn) {
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    std::string ranAs;
    EXPECT_EQ(BlockingWork::run([&] {
                  ranOn = std::this_thread::get_id();
                  ranAs = currentThreadName();
                  return std::optional<int>(7);
              }),
              7);
    EXPECT_NE(ranOn, caller);
    EXPECT_EQ(ranAs, keptName);
    EXPECT_EQ(keptName, "corvane.blockin");

    auto owned = BlockingWork::run([] { return std::make_unique<int>(3); });
    EXPECT_EQ(*owned, 3);
    const auto [fd, header] = BlockingWork::run([] { return std::make_tuple(4, std::string("RTL0")); });
    EXPECT_EQ(fd, 4);
    EXPECT_EQ(header, "RTL0");
    int touched = 0;
    BlockingWork::run([&] { touched = 1; });
    EXPECT_EQ(touched, 1);
}

// An EngineError comes back equal, and any error as the very object the body raised, for run and
// for runOrInline alike.
TEST(BlockingWork, PassesTheBodysErrorUnchanged) {
    struct Own : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    const auto expected = EngineError::deviceIO("rtlsdr_open failed: -1", "dev_x");
    const auto raised = std::make_exception_ptr(Own("own error"));
    const Own* raisedAt = nullptr;
    try {
        std::rethrow_exception(raised);
    } catch (const Own& e) {
        raisedAt = &e;
    }
    for (const bool orInline : {false, true}) {
        const auto pass = [&](auto body) {
            return orInline ? BlockingWork::runOrInline(body) : BlockingWork::run(body);
        };
        try {
            pass([&]() -> int { throw expected; });
            ADD_FAILURE() << "returned";
        } catch (const EngineError& e) {
            EXPECT_EQ(e, expected);
            EXPECT_EQ(e.code(), "DEVICE_IO");
            EXPECT_EQ(e.target(), "dev_x");
        }
        try {
            pass([&] { std::rethrow_exception(raised); });
            ADD_FAILURE() << "returned";
        } catch (const Own& e) {
            EXPECT_EQ(&e, raisedAt);
        }
    }
}

// Two calls at once: each body waits to see the other one running, which holds only when neither
// call waits for the other; they run on two threads, both named, neither the caller's.
TEST(BlockingWork, TwoCallsAtOnceRunOnTwoThreadsAndNeitherWaitsForTheOther) {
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
        EXPECT_EQ(ranAs[which], keptName) << which;
        EXPECT_NE(ranOn[which], calledOn[0]) << which;
        EXPECT_NE(ranOn[which], calledOn[1]) << which;
    }
    EXPECT_NE(ranOn[0], ranOn[1]);
}

// A process at its thread limit: run fails in its own words and the body does not run;
// runOrInline, for the waits a stop cannot refuse, runs the body on the caller's thread instead.
TEST(BlockingWork, AThreadThatCannotStartIsAnErrorNotTheProcessEnding) {
    const BlockingWork::ThreadStart refuse = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    bool ran = false;
    try {
        BlockingWork::run([&] { ran = true; }, refuse);
        ADD_FAILURE() << "returned";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), EngineError::internalError("").code());
        EXPECT_TRUE(e.message().starts_with("blocking work thread could not start: ")) << e.message();
    }
    EXPECT_FALSE(ran);

    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    EXPECT_EQ(BlockingWork::runOrInline(
                  [&] {
                      ranOn = std::this_thread::get_id();
                      return 5;
                  },
                  refuse),
              5);
    EXPECT_EQ(ranOn, caller);

    // With a thread to be had, runOrInline runs the body on it.
    EXPECT_EQ(BlockingWork::runOrInline([] { return currentThreadName(); }), keptName);
}

} // namespace
