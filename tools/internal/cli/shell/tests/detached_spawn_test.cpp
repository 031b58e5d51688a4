#include "ThreadRefusals.hpp"
#include "internal/cli/shell/DetachedSpawn.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace corvane::tools::cli {
namespace {

// A child nobody could reap is not left running: it is ended and reaped, and the spawn fails in words.
TEST(DetachedSpawn, AReaperThatCannotStartLeavesNoChild) {
    const int log = ::open("/dev/null", O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(log, 0);
    for (const auto& refusal : corvane::testing::threadRefusals()) {
        SCOPED_TRACE(refusal.name);
        const common::ThreadStart start = [&](std::function<void()> entry) {
            refusal.refuse();
            return std::thread(std::move(entry));
        };
        auto child = DetachedChild::spawn({"/bin/sleep", "60"}, log, start);
        ASSERT_FALSE(child.ok());
        EXPECT_EQ(child.error().message(),
                  "the thread that waits for /bin/sleep could not start: " + refusal.what);
        int status = 0;
        EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "a child is still there";
        EXPECT_EQ(errno, ECHILD);
    }
    ::close(log);
}

} // namespace
} // namespace corvane::tools::cli
