#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "common/ThreadStart.hpp"

namespace corvane::engine::BlockingWork {

// Every call's thread is named so; the kernel keeps the first 15 bytes, "corvane.blockin".
inline constexpr std::string_view threadName = "corvane.blocking-work";

using ThreadStart = engine::ThreadStart;

namespace detail {

// Runs `work` on a new thread named threadName and returns once that thread has ended. False when
// no thread could start: `work` has not run and `why` says what the start met.
bool runOnItsOwnThread(const std::function<void()>& work, const ThreadStart& start, std::string& why);
[[noreturn]] void throwNoThread(const std::string& why);
void noteRunningInline(const std::string& why);

// The body's value or error, carried from its thread back to the caller as it was.
template <typename Result> struct Outcome {
    static_assert(!std::is_reference_v<Result>, "a body hands back a value, not a reference");
    std::optional<Result> value;
    std::exception_ptr error;

    template <typename Body> void capture(Body&& body) noexcept {
        try {
            value.emplace(std::forward<Body>(body)());
        } catch (...) {
            error = std::current_exception();
        }
    }
    Result take() {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <> struct Outcome<void> {
    std::exception_ptr error;

    template <typename Body> void capture(Body&& body) noexcept {
        try {
            std::forward<Body>(body)();
        } catch (...) {
            error = std::current_exception();
        }
    }
    void take() {
        if (error)
            std::rethrow_exception(error);
    }
};

} // namespace detail

// Runs one blocking call (USB enumeration, a driver open, a connect, a join) on a thread of its own,
// one thread per call and no pool, so two calls never wait for each other, and waits for it. The
// body's value comes back and whatever it throws (an EngineError included) is rethrown unchanged. A
// thread that cannot start throws INTERNAL and the body does not run. The body may touch only
// what is safe from any thread: its caller's locks are not its own.
template <typename Body>
auto run(Body&& body, const ThreadStart& start = {}) -> std::invoke_result_t<Body&&> {
    detail::Outcome<std::invoke_result_t<Body&&>> outcome;
    std::string why;
    if (!detail::runOnItsOwnThread([&] { outcome.capture(std::forward<Body>(body)); }, start, why))
        detail::throwNoThread(why);
    return outcome.take();
}

// As run, for the waits a stop or a close cannot refuse (they may not throw): when no thread can
// start, the body runs on the caller's thread rather than not at all.
template <typename Body>
auto runOrInline(Body&& body, const ThreadStart& start = {}) -> std::invoke_result_t<Body&&> {
    detail::Outcome<std::invoke_result_t<Body&&>> outcome;
    std::string why;
    if (!detail::runOnItsOwnThread([&] { outcome.capture(body); }, start, why)) {
        detail::noteRunningInline(why);
        outcome.capture(std::forward<Body>(body));
    }
    return outcome.take();
}

} // namespace corvane::engine::BlockingWork
