#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace corvane::server {

// How long a conversation's worker may sit idle, how often that is looked at, the clock of both, the
// wall clock that ages stored conversations, and how long a stop waits for the worker's own answer.
struct ConversationTiming {
    std::chrono::nanoseconds idleLimit = std::chrono::seconds(1800);
    std::chrono::nanoseconds sweepEvery = std::chrono::seconds(30);
    // A stopped turn the worker has not closed by then is closed by the store.
    std::chrono::nanoseconds stopGrace = std::chrono::seconds(2);
    // A monotonic clock that keeps counting while the machine sleeps; empty means the boot clock.
    std::function<std::chrono::nanoseconds()> now;
    // Nanoseconds since the Unix epoch, without the development offset; empty means the real-time clock.
    std::function<std::int64_t()> wallNow;
};

} // namespace corvane::server
