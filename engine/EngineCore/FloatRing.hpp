#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace corvane::engine {

// Single-producer single-consumer ring of floats (audio, the sub-audible band). A full ring drops
// the newest floats of a push and counts them; it never blocks or overwrites. Shared by reference
// (std::shared_ptr) between exactly one producer and one consumer.
class FloatRing {
public:
    // capacity in floats, > 0 (precondition failure otherwise); kept exactly, not rounded up.
    explicit FloatRing(std::int64_t capacity);
    FloatRing(const FloatRing&) = delete;
    FloatRing& operator=(const FloatRing&) = delete;

    // Producer only: stores as many of source's floats as fit and returns that number; the rest is
    // dropped, counted and marked with a "ringOverrun" signpost event.
    std::int64_t push(std::span<const float> source) noexcept;
    // Consumer only: copies out at most destination.size() floats and returns how many. A pending
    // flush request discards what was buffered when it was made instead and returns 0; floats pushed
    // after the request stay for the next pop.
    std::int64_t pop(std::span<float> destination) noexcept;
    // Any thread: the consumer's next pop discards what is buffered now.
    void requestFlush() noexcept;
    // Consumer only: discards what is buffered now.
    void clear() noexcept;

    std::int64_t available() const noexcept;
    std::int64_t free() const noexcept;
    std::int64_t dropped() const noexcept;
    std::int64_t capacity() const noexcept { return capacity_; }

private:
    const std::int64_t capacity_;
    std::unique_ptr<float[]> storage_;
    alignas(64) std::atomic<std::int64_t> head_{0}; // consumer's position
    alignas(64) std::atomic<std::int64_t> tail_{0}; // producer's position
    alignas(64) std::atomic<std::int64_t> droppedCount_{0};
    // Producer position up to which the next pop discards; -1 when no flush is pending. A mark rather
    // than a flag: a consumer that pops only in large batches would otherwise also throw away what the
    // producer pushed after the request (a restarted stream's first values).
    std::atomic<std::int64_t> flushTo_{-1};
};

} // namespace corvane::engine
