#include "EngineCore/Devices/FifoWorker.hpp"

#include <future>

#include <gtest/gtest.h>

#include "RefusingThreadStart.hpp"
#include "ThrownError.hpp"

namespace corvane::engine {
namespace {

using namespace std::chrono_literals;

// No thread can start: the start fails in words and the worker takes no task it would never run; a
// later start serves again.
TEST(FifoWorker, AThreadThatCannotStartLeavesTheWorkerStopped) {
    FifoWorker worker("test.fifo", testing::refusingFirst(1));
    const EngineError refused = testing::thrownError([&] { worker.start(); });
    EXPECT_EQ(refused.code(), "INTERNAL");
    EXPECT_EQ(refused.message(), "test.fifo thread could not start: Resource temporarily unavailable");
    EXPECT_FALSE(worker.post([] {})) << "a task taken with no thread to run it";

    worker.start();
    std::promise<void> ran;
    ASSERT_TRUE(worker.post([&] { ran.set_value(); }));
    EXPECT_EQ(ran.get_future().wait_for(20s), std::future_status::ready);
    worker.stop();
}

} // namespace
} // namespace corvane::engine
