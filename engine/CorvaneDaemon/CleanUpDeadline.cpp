/*
 * Arms a one-shot timer whose SIGALRM handler writes a prepared line to standard error and ends
 * the process. A signal handler gets no context of its own, so the constructor first copies line
 * and status into file-level variables, then installs the handler, then starts the timer. The
 * destructor stops the timer before it puts the old action back. gHeld keeps a second object from
 * overwriting those shared variables.
 */
#include "CorvaneDaemon/CleanUpDeadline.hpp"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "EngineCore/EngineError.hpp"
#include "EngineCore/Precondition.hpp"

namespace corvane::daemon {

namespace {

// What the handler reads; written before it is installed and left alone while it is.
char gLine[512];
std::size_t gLength = 0;
int gStatus = 0;
struct sigaction gPrevious {};
std::atomic<bool> gHeld{false};

void onDeadline(int) {
    // Only async-signal-safe calls: the thread this runs on may be inside anything.
    std::size_t written = 0;
    while (written < gLength) {
        const ssize_t n = ::write(STDERR_FILENO, gLine + written, gLength - written);
        // A failed write, such as one to a closed standard error, must not keep the process from
        // reaching _exit.
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    ::_exit(gStatus);
}

itimerval once(std::chrono::milliseconds after) {
    // A zero time would disarm the timer, so a grace of 0 or less becomes 1 ms. 2500 ms gives 2 s
    // and 500000 us.
    const auto ms = std::max<std::chrono::milliseconds::rep>(after.count(), 1);
    itimerval value{};
    value.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    value.it_value.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return value;
}

} // namespace

CleanUpDeadline::CleanUpDeadline(std::chrono::milliseconds grace, std::string_view line, int status) {
    engine::precondition(!gHeld.exchange(true), "only one CleanUpDeadline may be held at a time");
    gLength = std::min(line.size(), sizeof gLine - 1);
    std::memcpy(gLine, line.data(), gLength);
    gStatus = status;
    struct sigaction action {};
    action.sa_handler = onDeadline;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGALRM, &action, &gPrevious) != 0) {
        const std::string why = std::strerror(errno);
        gHeld = false;
        throw engine::EngineError::internalError("cannot bound the clean-up: sigaction: " + why);
    }
    const itimerval value = once(grace);
    if (::setitimer(ITIMER_REAL, &value, nullptr) != 0) {
        const std::string why = std::strerror(errno);
        ::sigaction(SIGALRM, &gPrevious, nullptr);
        gHeld = false;
        throw engine::EngineError::internalError("cannot bound the clean-up: setitimer: " + why);
    }
}

CleanUpDeadline::~CleanUpDeadline() {
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &gPrevious, nullptr);
    // Released last, so a new holder cannot save our handler as the previous action.
    gHeld = false;
}

} // namespace corvane::daemon
