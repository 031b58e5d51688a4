#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "CorvaneServer/AI/WorkerProcess.hpp"
#include "WorkerTestSupport.hpp"

namespace corvane::server {
namespace {

using testing::running;
using testing::WorkerFixture;
using namespace std::chrono_literals;

// The daemon's stop drains the cleanup while a check waits for a worker that never answers: the
// worker is ended (SIGTERM, or SIGKILL after the grace for one that ignores it) and the check ends
// as cancelled, long before its own 30 s limit. A check begun after the stop starts nothing.
TEST(WorkerCleanupStop, TheStopEndsARunningCheckAsCancelled) {
    for (const char* mode : {"silence", "stubborn"}) {
        SCOPED_TRACE(mode);
        WorkerFixture f(mode);
        f.worker.checkTimeoutSeconds = 30;
        auto check = std::async(std::launch::async, [&] { return f.worker.check("openai", "", "sk-stop"); });
        // The worker records itself once it runs; stubborn has ignored SIGTERM by then.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (f.lastPid() < 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        const pid_t pid = f.lastPid();
        ASSERT_GT(pid, 0) << "the worker never started";
        f.cleanup->drain();
        ASSERT_EQ(check.wait_for(25s), std::future_status::ready) << "the check outlived the stop";
        EXPECT_THROW(check.get(), CheckCancelled);
        EXPECT_FALSE(running(pid));

        EXPECT_THROW(f.worker.check("openai", "", "sk-late"), CheckCancelled);
        EXPECT_EQ(testing::linesOf(f.dir / "pids").size(), 1u) << "a check after the stop starts no worker";
    }
}

} // namespace
} // namespace corvane::server
