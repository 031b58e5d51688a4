/*
 * Tries the clean-up deadline in forked children, because a deadline that runs out ends the whole
 * process. The parent reads the child's standard error through a pipe until it closes, then
 * collects the exit status and compares both with the case.
 */
#include "CorvaneDaemon/CleanUpDeadline.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace corvane::daemon {
namespace {

using std::chrono::milliseconds;

struct Ended {
    int status = -1; // the exit status, or -1 when the child did not exit by itself
    std::string stderrText;
};

// Runs `body` in a child whose standard error is read here; a child still running 10 s on is killed.
template <typename Body> Ended inChild(Body body) {
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[0]);
        ::close(ends[1]);
        // A body that returns ends in status 99, which no case expects.
        body();
        ::_exit(99);
    }
    ::close(ends[1]);
    Ended ended;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        // Worked out anew each round, so output that arrives in pieces cannot stretch the 10 s.
        const auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd readable{ends[0], POLLIN, 0};
        // poll gives 0 on a timeout and -1 on an error; both end with the child killed.
        if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0) {
            ::kill(child, SIGKILL);
            break;
        }
        char buffer[256];
        // Gives 0 once the last write end is closed. The parent closed its own copy above;
        // otherwise this would not happen when the child exits.
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n <= 0)
            break; // the child is gone
        ended.stderrText.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    // The child is reaped after a kill too. WIFEXITED is then false, so the status stays -1 and
    // matches no case.
    int raw = 0;
    ::waitpid(child, &raw, 0);
    if (WIFEXITED(raw))
        ended.status = WEXITSTATUS(raw);
    return ended;
}

// Blocks for good, as gRPC's shutdown does at the thread limit.
[[noreturn]] void hang() {
    // pause() returns after a handled signal, hence the loop.
    for (;;)
        ::pause();
}

// In the third case the child ignores SIGALRM before the deadline is made and dropped. Were the
// ignoring not restored, the default action would kill the child at raise() and the status would
// be -1, not 7.
TEST(CleanUpDeadline, EndsAHungCleanUpWithItsLineAndStatusAndLeavesATimelyOneAlone) {
    const struct {
        const char* name;
        void (*body)();
        int status;
        std::string stderrText;
    } cases[] = {
        {"runs out while held",
         [] {
             // Has to be a named variable: a temporary would be destroyed before hang() starts,
             // and the deadline with it.
             const CleanUpDeadline bound(milliseconds(50), "ended without it\n", 0);
             hang();
         },
         0, "ended without it\n"},
        {"runs out with the status asked for",
         [] {
             const CleanUpDeadline bound(milliseconds(50), "late\n", 3);
             hang();
         },
         3, "late\n"},
        {"dropped in time: no line, and SIGALRM's own action is back",
         [] {
             ::signal(SIGALRM, SIG_IGN);
             { const CleanUpDeadline bound(milliseconds(10'000), "never\n", 0); }
             ::raise(SIGALRM);
             ::_exit(7);
         },
         7, ""},
    };
    for (const auto& c : cases) {
        const Ended ended = inChild(c.body);
        EXPECT_EQ(ended.status, c.status) << c.name;
        EXPECT_EQ(ended.stderrText, c.stderrText) << c.name;
    }
}

} // namespace
} // namespace corvane::daemon
