#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// How a program run to its end went.
struct RunOutcome {
    // The system's reason when the program could not be started.
    std::optional<std::string> startError;
    // Its exit status, 128 + the signal number when a signal ended it.
    int status = 0;
    // It was still running at the bound and was killed.
    bool timedOut = false;
    std::string output;
    std::string errors;

    bool succeeded() const { return !startError && !timedOut && status == 0; }
};

// Runs argv (argv[0] looked up on PATH) with standard input from /dev/null, no descriptor of the
// app's, default signal dispositions; collects its standard output and standard error. At the bound
// it is killed and reaped, so no call waits longer than that.
RunOutcome runAndWait(const std::vector<std::string>& argv, std::chrono::milliseconds bound);

} // namespace corvane::app
