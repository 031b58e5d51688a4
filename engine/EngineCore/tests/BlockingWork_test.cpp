#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>

#include "EngineCore/BlockingWork.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/tests/support/CurrentThreadName.hpp"

using corvane::engine::EngineError;
namespace BlockingWork = corvane::engine::BlockingWork;
using corvane::engine::testing::currentThreadName;

namespace {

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
