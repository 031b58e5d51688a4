#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

// Where a child's standard streams go; -1 leaves it the test's own.
struct ChildStreams {
    bool inputFromNull = false;
    int output = -1;
    int error = -1;
};

// A program a test runs, started with posix_spawn and an argument vector. Its signals are at their
// defaults and none is blocked, whatever the test runner or a sanitizer left blocked. Killed and
// reaped by the destructor when it still runs.
class TestProcess {
public:
    // Throws std::runtime_error naming the program when it cannot start.
    TestProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                ChildStreams streams = {});
    ~TestProcess();
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number) const;
    // The exit status once it has ended, without waiting; 128 + signal when a signal ended it.
    std::optional<int> exited();
    // Waits up to limit, then kills it; the exit status, 128 + signal when a signal ended it.
    int wait(std::chrono::milliseconds limit);

private:
    void reap();

    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs a program to its end, killed when it outlasts limit; its exit status, or -1 when it cannot
// start.
int runToEnd(const std::vector<std::string>& args, const std::vector<std::string>& env,
             std::chrono::milliseconds limit);

} // namespace corvane::testing
