#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "EngineCore/PageMemory.hpp"
#include "EngineCore/SampleBuffer.hpp"
#include "EngineCore/SampleStorage.hpp"
#include "EngineCore/SampleTime.hpp"
#include "EngineCore/WakeSignal.hpp"

namespace corvane::engine {

// Single-producer single-consumer ring of whole cf32 blocks, each with the time of its first
// sample: from a radio's delivery thread to a capture's DSP thread. The producer writes straight
// into a slot's memory, so a block is converted once and never copied. A full ring never makes the
// producer wait; it counts an overrun instead. Shared by reference between its two threads.
class BlockRing {
public:
    // The slot handed to the producer: its whole storage and its number.
    struct Slot {
        SampleBuffer buffer;
        std::int64_t index = 0;
    };
    // The oldest committed block, as the consumer sees it.
    struct Block {
        SampleBuffer buffer;
        SampleTime time;
    };

    // Both > 0 (precondition failure otherwise); every slot is allocated here and zero-filled by
    // the kernel.
    BlockRing(std::int64_t slots, std::int64_t blockCapacity);
    BlockRing(const BlockRing&) = delete;
    BlockRing& operator=(const BlockRing&) = delete;

    // Producer: the free slot to write into, or nothing when the ring is full (then the overrun is
    // counted and marked with a "ringOverrun" signpost event). Acquiring twice without a commit
    // stops the process.
    std::optional<Slot> acquire() noexcept;
    // Producer: publishes the acquired slot holding count samples whose first is at time.
    void commit(std::int64_t index, std::int64_t count, const SampleTime& time) noexcept;
    // Producer: counts an overrun found outside acquire().
    void noteOverrun() noexcept;

    // Consumer: sleeps until a commit wakes it or max(timeoutMs, 0) ms pass; true when there may be
    // a block to read (the caller still checks with peek()).
    bool wait(std::int64_t timeoutMs) noexcept;
    // Any thread: ends the consumer's current or next wait at once, with no block (a stop).
    void interrupt() noexcept { signal_.interrupt(); }
    // Consumer: the oldest committed block, left in place.
    std::optional<Block> peek() const noexcept;
    // Consumer: frees the oldest committed block's slot; nothing when the ring is empty. Call it only
    // once every reader of the peeked buffer has returned.
    void release() noexcept;

    // Any thread; momentary values.
    std::int64_t overruns() const noexcept { return overrunCount_.load(std::memory_order_relaxed); }
    std::int64_t available() const noexcept;
    std::int64_t slots() const noexcept { return slots_; }
    std::int64_t blockCapacity() const noexcept { return blockCapacity_; }

private:
    void countOverrun() noexcept;
    static std::size_t slotBytes(std::int64_t blockCapacity);
    SampleBuffer slotView(std::int64_t index, std::int64_t count) const noexcept;

    const std::int64_t slots_;
    const std::int64_t blockCapacity_;
    std::unique_ptr<PageMemory> memory_; // the slots one after another
    // Plain memory published by tail_: written by the producer before its release store.
    std::vector<std::int64_t> counts_;
    std::vector<SampleTime> times_;
    alignas(64) std::atomic<std::int64_t> head_{0}; // blocks released; consumer only
    alignas(64) std::atomic<std::int64_t> tail_{0}; // blocks committed; producer only
    bool acquired_ = false;                         // producer only
    alignas(64) std::atomic<std::int64_t> overrunCount_{0};
    WakeSignal signal_;
};

} // namespace corvane::engine
