#pragma once

#include <chrono>
#include <functional>

namespace corvane::server {

// How long a conversation's worker may sit idle, how often that is looked at, and the clock of both.
struct ConversationTiming {
    std::chrono::nanoseconds idleLimit = std::chrono::seconds(1800);
    std::chrono::nanoseconds sweepEvery = std::chrono::seconds(30);
    // A monotonic clock that keeps counting while the machine sleeps; empty means the boot clock.
    std::function<std::chrono::nanoseconds()> now;
};

} // namespace corvane::server
