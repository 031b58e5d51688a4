#pragma once

#include <functional>
#include <stop_token>
#include <thread>
#include <utility>

namespace corvane::app {

// Seams that start a thread running `entry`, throwing std::system_error when none can start. Tests
// put in one that fails as a process at its thread limit does; an empty one starts a plain thread.
using ThreadStart = std::function<std::thread(std::function<void()> entry)>;
using JThreadStart = std::function<std::jthread(std::function<void(std::stop_token)> entry)>;

// The thread `start` gives, or a plain std::thread when `start` is empty.
inline std::thread startThread(const ThreadStart& start, std::function<void()> entry) {
    if (start) {
        return start(std::move(entry));
    }
    return std::thread(std::move(entry));
}

// The thread `start` gives, or a plain std::jthread when `start` is empty.
inline std::jthread startJThread(const JThreadStart& start, std::function<void(std::stop_token)> entry) {
    if (start) {
        return start(std::move(entry));
    }
    return std::jthread(std::move(entry));
}

} // namespace corvane::app
