#pragma once

#include <chrono>
#include <string_view>

namespace corvane::daemon {

// Bounds the process's clean-up once nothing of ours is left to stop. gRPC's own shutdown can wait for
// good: at the process's thread limit it counts a timer thread it could not start and then waits for
// that thread to end. While a deadline is held and `grace` runs out, `line` goes to standard error and
// the process ends at once with `status`, the rest of its clean-up undone. It needs no thread (a
// one-shot SIGALRM does it), since the case it is for is the one where none can start. One at a time;
// dropping it disarms the timer and puts SIGALRM's action back.
class CleanUpDeadline {
public:
    // Throws EngineError INTERNAL when the timer cannot be armed; nothing is left armed then. `line`
    // is cut to 511 bytes.
    CleanUpDeadline(std::chrono::milliseconds grace, std::string_view line, int status);
    ~CleanUpDeadline();
    CleanUpDeadline(const CleanUpDeadline&) = delete;
    CleanUpDeadline& operator=(const CleanUpDeadline&) = delete;
};

} // namespace corvane::daemon
