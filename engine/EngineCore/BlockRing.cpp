/*
 * Passes sample blocks between two threads through head and tail positions that only grow; a
 * position modulo the slot count picks the slot. The producer calls acquire, fills the slot and
 * calls commit, while the consumer waits, peeks and then releases. Each side stores only its own
 * position and loads the other's with acquire ordering, so no lock guards the slots here.
 */
#include "EngineCore/BlockRing.hpp"

#include "EngineCore/Precondition.hpp"
#include "EngineCore/Signpost.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace corvane::engine {

BlockRing::BlockRing(std::int64_t slots, std::int64_t blockCapacity)
    : slots_(slots), blockCapacity_(blockCapacity) {
    precondition(slots > 0, "BlockRing needs at least one slot");
    precondition(blockCapacity > 0, "BlockRing slots must hold at least one sample");
    std::size_t bytes = 0;
    // Both factors are positive by now, so the casts to unsigned keep their values, and the
    // product is checked before memory is requested.
    precondition(!__builtin_mul_overflow(static_cast<std::size_t>(slots), slotBytes(blockCapacity), &bytes),
                 "BlockRing size overflows");
    memory_ = std::make_unique<PageMemory>(bytes);
    counts_.assign(static_cast<std::size_t>(slots), 0);
    // A placeholder never read before a commit.
    times_.assign(static_cast<std::size_t>(slots), SampleTime{CaptureID(), 0});
}

std::size_t BlockRing::slotBytes(std::int64_t blockCapacity) {
    const std::size_t alignment = SampleStorage::alignment;
    std::size_t bytes = 0;
    precondition(!__builtin_mul_overflow(static_cast<std::size_t>(blockCapacity),
                                         static_cast<std::size_t>(bytesPerSample(SampleFormat::cf32)),
                                         &bytes) &&
                     bytes <= SIZE_MAX - alignment,
                 "BlockRing slot size overflows");
    // Rounds up so that each slot starts a multiple of the alignment from the base: an alignment
    // of 64 would turn 100 bytes into 163 / 64 * 64 = 128.
    return (bytes + alignment - 1) / alignment * alignment;
}

SampleBuffer BlockRing::slotView(std::int64_t index, std::int64_t count) const noexcept {
    auto* base = static_cast<std::byte*>(memory_->data()) +
                 static_cast<std::size_t>(index) * slotBytes(blockCapacity_);
    return SampleBuffer{base, count, SampleFormat::cf32};
}

std::optional<BlockRing::Slot> BlockRing::acquire() noexcept {
    precondition(!acquired_, "BlockRing::acquire called twice without a commit");
    const std::int64_t tail = tail_.load(std::memory_order_relaxed);
    const std::int64_t head = head_.load(std::memory_order_acquire);
    // With 4 slots, tail 6 and head 2 mean full; at head 3 the producer gets slot 6 % 4 = 2, which
    // the consumer has finished reading.
    if (tail - head >= slots_) {
        countOverrun();
        return std::nullopt;
    }
    acquired_ = true;
    const std::int64_t index = tail % slots_;
    return Slot{slotView(index, blockCapacity_), index};
}

void BlockRing::commit(std::int64_t index, std::int64_t count, const SampleTime& time) noexcept {
    precondition(acquired_, "BlockRing::commit without an acquired slot");
    // A count of 0 passes and still takes up a slot.
    precondition(count >= 0 && count <= blockCapacity_, "BlockRing::commit count outside the slot");
    const std::int64_t tail = tail_.load(std::memory_order_relaxed);
    precondition(index == tail % slots_, "BlockRing::commit of a slot that was not acquired");
    counts_[static_cast<std::size_t>(index)] = count;
    times_[static_cast<std::size_t>(index)] = time;
    acquired_ = false;
    // Must follow the count and time writes, which this release store makes visible to peek.
    // Notifying earlier could wake the consumer before the block is there.
    tail_.store(tail + 1, std::memory_order_release);
    signal_.notify();
}

void BlockRing::noteOverrun() noexcept {
    countOverrun();
}

void BlockRing::countOverrun() noexcept {
    overrunCount_.fetch_add(1, std::memory_order_relaxed);
    Signpost::event(Signpost::Name::ringOverrun);
}

bool BlockRing::wait(std::int64_t timeoutMs) noexcept {
    // A wait that ends without a signal still reports true if a committed block is left unread.
    return signal_.wait(timeoutMs) || available() > 0;
}

std::optional<BlockRing::Block> BlockRing::peek() const noexcept {
    const std::int64_t head = head_.load(std::memory_order_relaxed);
    const std::int64_t tail = tail_.load(std::memory_order_acquire);
    if (head >= tail) {
        return std::nullopt;
    }
    const auto s = static_cast<std::size_t>(head % slots_);
    const std::int64_t n = counts_[s];
    precondition(n <= blockCapacity_, "BlockRing slot count above its capacity");
    // The view points into the slot itself, so it holds good only until release lets the producer
    // reuse it.
    return Block{slotView(head % slots_, n), times_[s]};
}

void BlockRing::release() noexcept {
    const std::int64_t head = head_.load(std::memory_order_relaxed);
    // Keeps head from passing tail when nothing is committed.
    if (head < tail_.load(std::memory_order_acquire)) {
        head_.store(head + 1, std::memory_order_seq_cst);
    }
}

std::int64_t BlockRing::available() const noexcept {
    // From a third thread the two positions may come from different moments: keep it in range.
    const std::int64_t head = head_.load(std::memory_order_acquire);
    const std::int64_t tail = tail_.load(std::memory_order_acquire);
    return std::clamp<std::int64_t>(tail - head, 0, slots_);
}

} // namespace corvane::engine
