#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "EngineCore/Devices/PlaybackClock.hpp"

namespace corvane::engine::testing {

// A clock that only moves when a pacing wait reaches its deadline or the test advances it, so pacing
// is checked without timing a run. With `hold` set, a wait blocks until the stream is cancelled.
class FakePlaybackClock final : public PlaybackClock {
public:
    std::int64_t nowNs() override {
        std::lock_guard guard(mutex_);
        return now_;
    }

    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, std::int64_t deadlineNs,
                   const bool& cancelled) override {
        bool hold;
        {
            std::lock_guard guard(mutex_);
            deadlines_.push_back(deadlineNs);
            hold = hold_;
            waiting_ = true;
        }
        waitingChanged_.notify_all();
        if (hold) {
            wake.wait(lock, [&] { return cancelled; });
        } else {
            std::lock_guard guard(mutex_);
            now_ = std::max(now_, deadlineNs);
        }
        std::lock_guard guard(mutex_);
        waiting_ = false;
    }

    void advance(std::int64_t ns) {
        std::lock_guard guard(mutex_);
        now_ += ns;
    }

    void setHold(bool hold) {
        std::lock_guard guard(mutex_);
        hold_ = hold;
    }

    // Deadlines of the waits so far.
    std::vector<std::int64_t> deadlines() {
        std::lock_guard guard(mutex_);
        return deadlines_;
    }

    // Blocks until a pacing wait is in progress.
    void awaitWaiting() {
        std::unique_lock guard(mutex_);
        waitingChanged_.wait(guard, [&] { return waiting_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable waitingChanged_;
    std::int64_t now_ = 0;
    bool hold_ = false;
    bool waiting_ = false;
    std::vector<std::int64_t> deadlines_;
};

} // namespace corvane::engine::testing
