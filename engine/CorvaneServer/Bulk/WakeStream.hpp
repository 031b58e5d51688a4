#pragma once

#include <atomic>
#include <cstdint>

#include "EngineCore/WakeSignal.hpp"

namespace corvane::server {

// The wake-up stream a bulk reader sleeps on: at most one pending wake-up, and an end once the
// producer's owner finishes it. poke() and finish() never block, allocate or throw, so the DSP
// thread may call poke() for every frame.
class WakeStream {
public:
    enum class Wait : std::uint8_t {
        poked,    // frames may be waiting
        finished, // nothing more will be poked: drain what is held and stop
        timedOut, // neither within the time-out (check cancellation and come back)
    };

    // Throws EngineError (INTERNAL) when no eventfd can be made.
    WakeStream() = default;
    WakeStream(const WakeStream&) = delete;
    WakeStream& operator=(const WakeStream&) = delete;

    // Any thread.
    void poke() noexcept { signal_.notify(); }
    // Any thread, any number of times: ends the stream after what was already poked.
    void finish() noexcept;
    bool isFinished() const noexcept { return finished_.load(std::memory_order_acquire); }

    // Reader: a pending poke first (clearing it), then the end, else waits up to timeoutMs.
    Wait wait(std::int64_t timeoutMs) noexcept;

private:
    engine::WakeSignal signal_;
    std::atomic<bool> finished_{false};
};

} // namespace corvane::server
