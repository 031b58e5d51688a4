#pragma once

// Thread starts refused as a process at its thread limit, or out of memory, refuses them; and a
// bounded wait for a call that could hang for good.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "EngineCore/EngineError.hpp"
#include "common/ThreadStart.hpp"

namespace corvane::server::testing {

struct ThreadRefusal {
    const char* name;
    std::function<void()> raise; // throws what the failed start throws
    std::string why;             // what that says
};

inline std::vector<ThreadRefusal> threadRefusals() {
    const std::system_error limit(std::make_error_code(std::errc::resource_unavailable_try_again));
    return {
        {"at the thread limit",
         [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
         limit.what()},
        {"out of memory", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
    };
}

// A seam that refuses its starts as `refusal` says from the `firstRefused`-th on (counted from 1) and
// starts plain threads before it; `asked` (when given) counts the starts.
inline common::JThreadStart refusingJThreads(const ThreadRefusal& refusal,
                                             std::shared_ptr<std::atomic<int>> asked = nullptr,
                                             int firstRefused = 1) {
    if (!asked)
        asked = std::make_shared<std::atomic<int>>(0);
    return [raise = refusal.raise, asked, firstRefused](std::function<void(std::stop_token)> entry) {
        if (asked->fetch_add(1) + 1 >= firstRefused)
            raise();
        return std::jthread(std::move(entry));
    };
}

// A plain-thread seam that refuses every start as `refusal` says.
inline common::ThreadStart refusingThreads(const ThreadRefusal& refusal = threadRefusals().front()) {
    return [raise = refusal.raise](std::function<void()>) -> std::thread {
        raise();
        return {};
    };
}

// What `body` throws, as "CODE: message" for an EngineError and its what() for anything else; empty
// when it returns.
template <typename Body> std::string whatThrown(Body&& body) {
    try {
        body();
    } catch (const engine::EngineError& error) {
        return std::string(error.code()) + ": " + error.message();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// Whether `call` returns within `bound`. It runs on a thread of its own that is left behind when it
// does not, so whatever it uses must be held by the call itself.
inline bool returnsWithin(std::function<void()> call, std::chrono::milliseconds bound) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    std::thread([call = std::move(call), done] {
        call();
        done->set_value();
    }).detach();
    return returned.wait_for(bound) == std::future_status::ready;
}

} // namespace corvane::server::testing
