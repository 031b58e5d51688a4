#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "EngineCore/Capture/DropOldestRing.hpp"
#include "EngineCore/Channels/ChannelTelemetryRecord.hpp"
#include "EngineCore/WakeSignal.hpp"

namespace corvane::engine {

// Carries a channel's telemetry records from the capture's DSP thread (the one producer) to the
// channel's drain task (the one consumer) without locks. The producer never waits: a full queue
// gives up its oldest record and counts it. Wake-ups (pokes) are coalesced: a burst of records
// costs the consumer one wake-up. Shared by reference by the channel engine, its transmission
// object and every DSP core built for the channel.
class ChannelTelemetryQueue {
public:
    static constexpr std::int64_t defaultCapacity = 64;

    // capacity > 0 (precondition failure otherwise).
    explicit ChannelTelemetryQueue(std::int64_t capacity = defaultCapacity);

    // Producer: never blocks, allocates or fails. After finish() the record is still stored, but no
    // wake-up follows.
    void push(const ChannelTelemetryRecord& record) noexcept;
    // Consumer: the oldest waiting record, or nothing when the queue is empty.
    std::optional<ChannelTelemetryRecord> pop() noexcept { return ring_.pop(); }

    // Consumer: waits up to max(timeoutMs, 0) ms for a poke and takes it; true with one. Once
    // finish() was called it no longer waits and returns only a poke still pending.
    bool waitForPoke(std::int64_t timeoutMs) noexcept;
    // Ends the poke stream: the consumer's loop over pokes ends once a pending one is delivered.
    void finish() noexcept;
    bool finished() const noexcept { return finished_.load(std::memory_order_acquire); }

    // Records given up because the queue was full; the channel engine's telemetryDropped.
    std::int64_t dropped() const noexcept { return ring_.dropped(); }
    std::int64_t capacity() const noexcept { return ring_.capacity(); }

private:
    DropOldestRing<ChannelTelemetryRecord> ring_;
    WakeSignal poke_;
    std::atomic<bool> finished_{false};
};

} // namespace corvane::engine
