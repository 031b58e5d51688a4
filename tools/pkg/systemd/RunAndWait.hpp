#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::systemd {

// How a program run to its end went.
struct RunOutcome {
    // The errno when the program could not be started.
    std::optional<int> startError;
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
// The same without a bound: waits for the program's end however long it takes.
RunOutcome runAndWait(const std::vector<std::string>& argv);

} // namespace corvane::tools::systemd
