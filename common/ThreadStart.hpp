#pragma once

#include <functional>
#include <new>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace corvane::common {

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

// Runs `start`, which starts a thread, and answers why no thread could start: std::system_error at
// the process's thread limit, or std::bad_alloc for the thread's state. Anything else goes through.
template <typename Start> std::optional<std::string> threadStartFailure(Start&& start) {
    try {
        start();
    } catch (const std::system_error& error) {
        return std::string(error.what());
    } catch (const std::bad_alloc& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

} // namespace corvane::common

// The daemon and the app each name these as their own.
namespace corvane::engine {
using common::JThreadStart;
using common::startJThread;
using common::startThread;
using common::ThreadStart;
using common::threadStartFailure;
} // namespace corvane::engine

namespace corvane::app {
using common::JThreadStart;
using common::startJThread;
using common::startThread;
using common::ThreadStart;
using common::threadStartFailure;
} // namespace corvane::app
