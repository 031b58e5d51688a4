#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/ThreadStart.hpp"

namespace corvane::server {

// A short program a notification runs (a shell hook, notify-send). Started with posix_spawn from an
// argument vector, signal dispositions reset to the defaults, an empty signal mask and every
// descriptor from 3 up closed; standard output and error are the daemon's. It is never signalled or
// killed while a reaper can wait for it: once nobody waits for it any more it goes to a reaper thread
// of its own, so it always is reaped and never stays a zombie. When no reaper thread can start it is
// waited for where it was let go, up to its reap limit, and then killed, so no caller waits for good.
class NotificationProcess {
public:
    using Clock = std::chrono::steady_clock;

    struct Launch {
        std::string program;           // a path, or with `searchPath` a name looked up on PATH
        std::vector<std::string> argv; // argv[0] included
        // "NAME=value" strings; the daemon's own environment when absent.
        std::optional<std::vector<std::string>> environment;
        bool searchPath = false;
        bool withInput = false; // standard input is a new pipe, else the daemon's
        // With no reaper thread, how long a child let go may still run before it is killed.
        std::chrono::milliseconds reapLimit = std::chrono::seconds(2);
    };

    // Throws std::system_error with the launch's error number when the program cannot be started.
    // `startReaper` starts the reaper's thread; a plain one when empty.
    explicit NotificationProcess(const Launch& launch, engine::ThreadStart startReaper = {});
    // A child nobody waited for to the end is handed to a reaper.
    ~NotificationProcess();
    NotificationProcess(const NotificationProcess&) = delete;
    NotificationProcess& operator=(const NotificationProcess&) = delete;

    pid_t pid() const noexcept { return pid_; }

    // Writes `bytes` to the standard input and closes it. Gives up at `deadline` or on a stop;
    // errors (the child has gone, or never reads) are ignored.
    void feedInput(std::string_view bytes, Clock::time_point deadline, const std::stop_token& stop);

    // The exit status (the exit code, or 128 + the signal), once the child has ended by `deadline`;
    // nothing when it still runs then or a stop came first. The child is reaped when it has ended.
    std::optional<std::int32_t> waitForExit(Clock::time_point deadline, const std::stop_token& stop);

    // Stops waiting for a child still running: a reaper thread waits for it and then calls
    // `onReaped` (which must not throw); with no thread to spare both are done here, before the
    // return, the child killed once its reap limit has passed. Does nothing once it was reaped.
    void handOff(std::function<void()> onReaped = {});

private:
    engine::ThreadStart startReaper_;
    std::chrono::milliseconds reapLimit_;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int input_ = -1;
    bool reaped_ = false;
};

} // namespace corvane::server
