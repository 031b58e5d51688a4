/*
 * Implements the playback clock on steady_clock, for both the current time and the wait, so a
 * deadline computed from nowNs() can be passed straight to waitUntil.
 */
#include "EngineCore/Devices/PlaybackClock.hpp"

#include <chrono>

namespace corvane::engine {

namespace {

class SteadyPlaybackClock final : public PlaybackClock {
public:
    std::int64_t nowNs() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, std::int64_t deadlineNs,
                   const bool& cancelled) override {
        const std::chrono::steady_clock::time_point deadline{std::chrono::nanoseconds(deadlineNs)};
        // The predicate is read with the lock held, so whoever sets cancelled should do so under
        // the same mutex and then notify. Spurious wakeups go back to waiting.
        wake.wait_until(lock, deadline, [&] { return cancelled; });
    }
};

} // namespace

std::shared_ptr<PlaybackClock> PlaybackClock::steady() {
    static const auto clock = std::make_shared<SteadyPlaybackClock>();
    return clock;
}

} // namespace corvane::engine
