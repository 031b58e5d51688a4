#pragma once

#include "common/ThreadStart.hpp"

#include "internal/cli/shell/ProcPid.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::tools::cli {

// The operating system's reason for errno, in the lower case messages use ("no such file or directory").
std::string systemReason(int err);

// The program found on PATH (the first directory entry that is executable); empty when none.
std::string findOnPath(const std::string& name, const std::string& path);

// How a child ended: its exit status, 128 + the signal number when a signal ended it.
struct ChildExit {
    int status = 0;
    // "exit status N".
    std::string text() const;
};

// A program started in a session of its own, detached from corv's terminal: standard input from
// /dev/null, standard output and standard error appended to a log, no descriptor of corv's beyond
// those, default signal dispositions and an empty mask. One thread reaps it; signals go through a
// pidfd opened right after the spawn.
class DetachedChild {
public:
    // argv[0] is the program path as given (no shell, no PATH walk here); logFd is open for appending
    // and stays the caller's. A failure's text is the system's reason.
    // When the reaper cannot start, the child is killed and reaped here and the failure says so.
    static Result<std::unique_ptr<DetachedChild>> spawn(const std::vector<std::string>& argv, int logFd,
                                                        const common::ThreadStart& start = {});
    ~DetachedChild();
    DetachedChild(const DetachedChild&) = delete;
    DetachedChild& operator=(const DetachedChild&) = delete;

    pid_t pid() const { return pid_; }
    // The exit once the reaper has seen it, without waiting.
    std::optional<ChildExit> exited() const;
    std::optional<ChildExit> waitExited(std::chrono::milliseconds limit) const;
    // SIGTERM, up to 5 s for the exit, then SIGKILL and the exit without limit.
    void kill();

private:
    struct Shared {
        mutable std::mutex mu;
        std::condition_variable cv;
        std::optional<ChildExit> exit;
    };
    DetachedChild() = default;

    pid_t pid_ = -1;
    std::unique_ptr<PidHandle> handle_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::thread reaper_;
};

} // namespace corvane::tools::cli
