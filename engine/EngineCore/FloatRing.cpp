/*
 * Carries floats from one producer to one consumer without a lock. Both positions only grow, and a
 * position modulo the capacity gives the slot, so tail minus head is the fill level and a full
 * ring never looks empty. push alone moves the tail, pop and clear alone move the head.
 * requestFlush moves neither: it leaves a mark that the next pop with a usable destination acts
 * on.
 */
#include "EngineCore/FloatRing.hpp"

#include "EngineCore/Precondition.hpp"
#include "EngineCore/Signpost.hpp"

#include <algorithm>
#include <cstring>

namespace corvane::engine {

FloatRing::FloatRing(std::int64_t capacity) : capacity_(capacity) {
    precondition(capacity > 0, "FloatRing capacity must be > 0");
    storage_ = std::make_unique<float[]>(static_cast<std::size_t>(capacity)); // zero-filled
}

std::int64_t FloatRing::push(std::span<const float> source) noexcept {
    const auto n = static_cast<std::int64_t>(source.size());
    if (source.data() == nullptr || n < 1) {
        return 0;
    }
    const std::int64_t tail = tail_.load(std::memory_order_relaxed);
    // Pairs with the release stores of the head: the consumer has finished reading a slot before
    // it counts as room here.
    const std::int64_t head = head_.load(std::memory_order_acquire);
    const std::int64_t room = capacity_ - (tail - head);
    const std::int64_t k = std::min(n, room);
    if (k > 0) {
        // With capacity 8, head 10 and tail 14, a push of 5 has room for 4: 2 go to slots 6 and 7,
        // 2 wrap to slots 0 and 1, the tail becomes 18 and 1 is counted as dropped.
        const std::int64_t start = tail % capacity_;
        const std::int64_t first = std::min(k, capacity_ - start);
        std::memcpy(storage_.get() + start, source.data(), static_cast<std::size_t>(first) * sizeof(float));
        std::memcpy(storage_.get(), source.data() + first,
                    static_cast<std::size_t>(k - first) * sizeof(float));
        // Stored after both copies, so a consumer that sees the new tail also sees the floats.
        tail_.store(tail + k, std::memory_order_release);
    }
    if (n > k) {
        droppedCount_.fetch_add(n - k, std::memory_order_relaxed);
        Signpost::event(Signpost::Name::ringOverrun);
    }
    return k;
}

std::int64_t FloatRing::pop(std::span<float> destination) noexcept {
    const auto m = static_cast<std::int64_t>(destination.size());
    if (destination.data() == nullptr || m <= 0) {
        return 0;
    }
    // Taking and resetting the mark in one exchange keeps a request that arrives just afterwards
    // for the next pop.
    if (const std::int64_t mark = flushTo_.exchange(-1, std::memory_order_acq_rel); mark >= 0) {
        const std::int64_t head = head_.load(std::memory_order_relaxed);
        // The head may already have passed the mark; max keeps it from going back over floats
        // already consumed.
        head_.store(std::max(head, mark), std::memory_order_release);
        return 0;
    }
    const std::int64_t head = head_.load(std::memory_order_relaxed);
    const std::int64_t avail = tail_.load(std::memory_order_acquire) - head;
    const std::int64_t k = std::min(m, avail);
    if (k <= 0) {
        return 0;
    }
    const std::int64_t start = head % capacity_;
    const std::int64_t first = std::min(k, capacity_ - start);
    std::memcpy(destination.data(), storage_.get() + start, static_cast<std::size_t>(first) * sizeof(float));
    std::memcpy(destination.data() + first, storage_.get(),
                static_cast<std::size_t>(k - first) * sizeof(float));
    head_.store(head + k, std::memory_order_release);
    return k;
}

void FloatRing::requestFlush() noexcept {
    // Two requests from different threads keep the later producer position.
    const std::int64_t tail = tail_.load(std::memory_order_acquire);
    std::int64_t mark = flushTo_.load(std::memory_order_relaxed);
    // A failed exchange reloads mark, so the loop also ends once another request has left one at
    // least as late.
    while (mark < tail && !flushTo_.compare_exchange_weak(mark, tail, std::memory_order_acq_rel)) {
    }
}

void FloatRing::clear() noexcept {
    head_.store(tail_.load(std::memory_order_acquire), std::memory_order_release);
}

std::int64_t FloatRing::available() const noexcept {
    // Read from a third thread the two positions may come from different moments: keep it in range.
    const std::int64_t head = head_.load(std::memory_order_acquire);
    const std::int64_t tail = tail_.load(std::memory_order_acquire);
    return std::clamp<std::int64_t>(tail - head, 0, capacity_);
}

std::int64_t FloatRing::free() const noexcept {
    return capacity_ - available();
}

std::int64_t FloatRing::dropped() const noexcept {
    return droppedCount_.load(std::memory_order_relaxed);
}

} // namespace corvane::engine
