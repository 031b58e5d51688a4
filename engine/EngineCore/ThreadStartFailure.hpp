#pragma once

#include <new>
#include <optional>
#include <string>
#include <system_error>

namespace corvane::engine {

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

} // namespace corvane::engine
