#pragma once

#include <functional>
#include <stop_token>
#include <thread>
#include <utility>

namespace corvane::app {

// A seam that starts a thread running `entry`, throwing std::system_error when none can start. Tests
// put in one that fails as a process at its thread limit does; an empty one starts a plain thread.
using JThreadStart = std::function<std::jthread(std::function<void(std::stop_token)> entry)>;

// The thread `start` gives, or a plain std::jthread when `start` is empty.
inline std::jthread startJThread(const JThreadStart& start, std::function<void(std::stop_token)> entry) {
    if (start) {
        return start(std::move(entry));
    }
    return std::jthread(std::move(entry));
}

} // namespace corvane::app
