// A launch that runs out of memory while it is put together, after its input pipe is made. Its own
// program: AllocationCounter.hpp replaces the global operator new to fail an allocation on demand.

#include <dirent.h>

#include <new>

#include <gtest/gtest.h>

#include "CorvaneServer/Decoders/NotificationProcess.hpp"
#include "EngineCore/tests/support/AllocationCounter.hpp"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;

int openDescriptors() {
    DIR* fds = ::opendir("/proc/self/fd");
    int count = 0;
    while (::readdir(fds) != nullptr)
        ++count;
    ::closedir(fds);
    return count;
}

// Each allocation the launch makes in turn fails: whichever it is, the launch throws bad_alloc and
// leaves no descriptor open, until the first that is past them all starts the hook.
TEST(NotificationProcessMemory, ALaunchOutOfMemoryLeavesNoDescriptorOpen) {
    const NotificationProcess::Launch launch{
        .program = "/bin/sh",
        .argv = {"/bin/sh", "-c", "exit 0"},
        .environment = std::vector<std::string>{"PATH=/usr/bin:/bin"},
        .searchPath = false,
        .withInput = true,
    };
    int failures = 0;
    for (int nth = 1; nth < 50; ++nth) {
        SCOPED_TRACE(nth);
        const int before = openDescriptors();
        engine::testing::failAllocation(nth);
        try {
            NotificationProcess hook(launch);
            engine::testing::failAllocation(0);
            EXPECT_TRUE(hook.waitForExit(NotificationProcess::Clock::now() + 20s, {}));
            break;
        } catch (const std::bad_alloc&) {
            engine::testing::failAllocation(0);
            ++failures;
        }
        EXPECT_EQ(openDescriptors(), before) << "a pipe end is left open";
    }
    EXPECT_GT(failures, 0) << "no allocation came after the pipe";
}

} // namespace
} // namespace corvane::server
