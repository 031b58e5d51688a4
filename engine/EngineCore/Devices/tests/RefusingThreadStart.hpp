#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include "common/ThreadStart.hpp"

namespace corvane::engine::testing {

// Thread starts that fail as at the process's thread limit for their first `refusals` calls, then
// start plain threads.
inline std::shared_ptr<std::atomic<int>> refusalsLeft(int refusals) {
    return std::make_shared<std::atomic<int>>(refusals);
}

inline void refuseWhileLeft(std::atomic<int>& left) {
    if (left.fetch_sub(1) > 0)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

inline ThreadStart refusingFirst(int refusals) {
    return [left = refusalsLeft(refusals)](std::function<void()> body) {
        refuseWhileLeft(*left);
        return std::thread(std::move(body));
    };
}

inline JThreadStart refusingFirstJ(int refusals) {
    return [left = refusalsLeft(refusals)](std::function<void(std::stop_token)> body) {
        refuseWhileLeft(*left);
        return std::jthread(std::move(body));
    };
}

} // namespace corvane::engine::testing
