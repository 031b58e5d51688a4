#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "EngineCore/BoundedQueue.hpp"
#include "corvane/v1/telemetry.pb.h"

namespace corvane::server {

// One telemetry call's output queue and its numbering. Producers put messages without a seq, each
// with the count of messages lost just before it; the queue keeps the newest 64 and counts every
// pair it gives up (its gap plus itself). The writer numbers what it takes so that every loss shows
// as a jump in seq: seq = last seq + 1 + gap + drops counted since the writer last looked.
class TelemetryOutput {
public:
    static constexpr std::size_t capacity = 64;

    struct Pair {
        corvane::v1::TelemetryMsg msg;
        std::uint64_t gap = 0;
    };

    // Any producer thread; never waits. Does nothing once closed.
    void put(corvane::v1::TelemetryMsg msg, std::uint64_t gap);
    // The writer still gets what is buffered, then the end.
    void close() { queue_.close(); }

    // The writer's side (one thread): the next message with its seq set, waiting up to `timeout`;
    // none on time-out and at the end.
    std::optional<corvane::v1::TelemetryMsg> next(std::chrono::milliseconds timeout);

    bool ended() const { return queue_.ended(); }
    std::size_t size() const { return queue_.size(); }
    // Messages lost from this queue so far.
    std::uint64_t dropped() const noexcept { return dropped_.load(); }
    // The seq last handed to the writer; 0 before the first.
    std::uint64_t lastSeq() const noexcept { return lastSeq_.load(); }

private:
    engine::BoundedQueue<Pair> queue_{capacity, engine::BoundedQueueOverflow::dropOldest};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> lastSeq_{0}; // written by the writer only; atomic for observers
    std::uint64_t lastDropped_ = 0;         // the writer's
};

} // namespace corvane::server
