// A launch that runs out of memory while it is put together, after its input pipe is made. Its own
// program: it replaces the global operator new.

#include <dirent.h>

#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "CorvaneServer/Decoders/NotificationProcess.hpp"

namespace {

// The allocation (counted from 1) on this thread that fails; 0 fails none.
thread_local int failingAllocation = 0;

} // namespace

void* operator new(std::size_t size) {
    if (failingAllocation > 0 && --failingAllocation == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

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
        failingAllocation = nth;
        try {
            NotificationProcess hook(launch);
            failingAllocation = 0;
            EXPECT_TRUE(hook.waitForExit(NotificationProcess::Clock::now() + 20s, {}));
            break;
        } catch (const std::bad_alloc&) {
            failingAllocation = 0;
            ++failures;
        }
        EXPECT_EQ(openDescriptors(), before) << "a pipe end is left open";
    }
    EXPECT_GT(failures, 0) << "no allocation came after the pipe";
}

} // namespace
} // namespace corvane::server
