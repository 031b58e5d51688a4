#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace corvane::engine {

// The file radio's time source and pacing wait; tests put a clock of their own
// in its place.
class PlaybackClock {
public:
    virtual ~PlaybackClock() = default;

    // Monotonic nanoseconds.
    virtual std::int64_t nowNs() = 0;
    // With `lock` held: waits on `wake` until nowNs() reaches deadlineNs or
    // `cancelled` is true.
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           std::int64_t deadlineNs, const bool& cancelled) = 0;

    // steady_clock and condition_variable::wait_until.
    static std::shared_ptr<PlaybackClock> steady();
};

} // namespace corvane::engine
