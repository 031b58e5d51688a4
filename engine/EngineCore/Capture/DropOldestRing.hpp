#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

#include "EngineCore/Capture/SpinBackoff.hpp"
#include "EngineCore/Precondition.hpp"

namespace corvane::engine {

// A bounded lock-free ring of plain values between one producer and one consumer that never makes
// the producer wait: when full, the producer gives up the oldest waiting value and counts it. Each
// slot is a sequence lock over atomic words, so a consumer reading a slot the producer is
// overwriting after a wrap retries instead of returning a torn value. Allocates only when built.
template <class T> class DropOldestRing {
    static_assert(std::is_trivially_copyable_v<T>, "DropOldestRing carries plain values");
    static_assert(sizeof(T) % sizeof(std::uint64_t) == 0, "DropOldestRing values are whole words");

public:
    // capacity > 0 (precondition failure otherwise).
    explicit DropOldestRing(std::int64_t capacity) : capacity_(capacity) {
        precondition(capacity > 0, "DropOldestRing capacity must be > 0");
        slots_ = std::make_unique<Slot[]>(static_cast<std::size_t>(capacity));
    }
    DropOldestRing(const DropOldestRing&) = delete;
    DropOldestRing& operator=(const DropOldestRing&) = delete;

    // Producer: stores value; returns how many waiting values were given up to make room (0 or 1).
    std::int64_t push(const T& value) noexcept {
        const std::int64_t tail = tail_.load(std::memory_order_relaxed);
        std::int64_t head = head_.load(std::memory_order_acquire);
        std::int64_t given = 0;
        while (tail - head >= capacity_) {
            // If the consumer takes the oldest first, the swap fails and nothing is counted.
            if (head_.compare_exchange_strong(head, head + 1, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
                droppedCount_.fetch_add(1, std::memory_order_relaxed);
                ++given;
                head += 1;
            }
        }
        Words words{};
        std::memcpy(words.data(), &value, sizeof(T));
        Slot& slot = slots_[static_cast<std::size_t>(tail % capacity_)];
        const std::uint64_t version = slot.version.load(std::memory_order_relaxed);
        slot.version.store(version + 1, std::memory_order_relaxed);
        // Release stores order the odd version before each word (in place of a fence, which
        // ThreadSanitizer does not model).
        for (std::size_t i = 0; i < wordCount; ++i) {
            slot.words[i].store(words[i], std::memory_order_release);
        }
        slot.version.store(version + 2, std::memory_order_release);
        tail_.store(tail + 1, std::memory_order_release);
        return given;
    }

    // Consumer: the oldest waiting value, or nothing when the ring is empty. Values come out in
    // push order, with gaps only where the producer gave values up.
    std::optional<T> pop() noexcept {
        std::int64_t head = head_.load(std::memory_order_relaxed);
        SpinBackoff backoff;
        for (;;) {
            if (head >= tail_.load(std::memory_order_acquire)) {
                return std::nullopt;
            }
            const Slot& slot = slots_[static_cast<std::size_t>(head % capacity_)];
            const std::uint64_t before = slot.version.load(std::memory_order_acquire);
            if (before % 2 == 0) {
                Words words;
                // Acquire loads keep the second version read after every word.
                for (std::size_t i = 0; i < wordCount; ++i) {
                    words[i] = slot.words[i].load(std::memory_order_acquire);
                }
                if (slot.version.load(std::memory_order_relaxed) == before &&
                    head_.compare_exchange_strong(head, head + 1, std::memory_order_acq_rel,
                                                  std::memory_order_acquire)) {
                    return std::bit_cast<T>(words);
                }
            } else {
                backoff.pause();
            }
            head = head_.load(std::memory_order_acquire);
        }
    }

    // Any thread; momentary values.
    std::int64_t dropped() const noexcept { return droppedCount_.load(std::memory_order_relaxed); }
    std::int64_t capacity() const noexcept { return capacity_; }
    std::int64_t size() const noexcept {
        const std::int64_t head = head_.load(std::memory_order_acquire);
        const std::int64_t tail = tail_.load(std::memory_order_acquire);
        return tail > head ? tail - head : 0;
    }

private:
    static constexpr std::size_t wordCount = sizeof(T) / sizeof(std::uint64_t);
    using Words = std::array<std::uint64_t, wordCount>;
    struct alignas(64) Slot {
        std::atomic<std::uint64_t> version{0}; // odd while the producer writes the slot
        std::array<std::atomic<std::uint64_t>, wordCount> words{};
    };

    const std::int64_t capacity_;
    std::unique_ptr<Slot[]> slots_;
    alignas(64) std::atomic<std::int64_t> head_{0}; // oldest value not yet taken or given up
    alignas(64) std::atomic<std::int64_t> tail_{0}; // values ever pushed; producer only
    alignas(64) std::atomic<std::int64_t> droppedCount_{0};
};

} // namespace corvane::engine
