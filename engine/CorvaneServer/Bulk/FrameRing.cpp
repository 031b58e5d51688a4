/*
 * Moves whole frames from one writer to one reader over two positions that only grow, head_ and
 * tail_; the remainder by slots_ picks the slot. A write claims the position at tail_, fills its
 * slot and then publishes it by advancing tail_. A pop copies the slot at head_ first and takes
 * the frame afterwards, by a compare-and-swap on head_. The writer advances the same head_ to drop
 * the oldest frame, so whoever wins that swap settles whether a frame is delivered or counted as
 * lost.
 */
#include "CorvaneServer/Bulk/FrameRing.hpp"

#include <algorithm>
#include <cstring>

#include "EngineCore/Precondition.hpp"

#if defined(__SANITIZE_THREAD__)
#define CORVANE_FRAME_RING_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVANE_FRAME_RING_TSAN 1
#endif
#endif

#if defined(CORVANE_FRAME_RING_TSAN)
// The one sanctioned race: the reader's copy of a slot the writer may be refilling. The copy is
// thrown away when the compare-and-swap on head shows the frame was dropped meanwhile.
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

namespace corvane::server {

FrameRing::FrameRing(std::int64_t slots, std::int64_t slotBytes) : slots_(slots), slotBytes_(slotBytes) {
    engine::precondition(slots > 0 && slotBytes > 0,
                         "FrameRing needs at least one slot of at least one byte");
    const auto bytes = static_cast<std::size_t>(slots) * static_cast<std::size_t>(slotBytes);
    // Dividing undoes the multiplication unless it wrapped: with a 64-bit size, 2^33 slots of 2^31
    // bytes give 0, and 0 / 2^33 is not 2^31. The check above has already ruled out a zero
    // divisor.
    engine::precondition(bytes / static_cast<std::size_t>(slots) == static_cast<std::size_t>(slotBytes),
                         "FrameRing storage size overflows");
    // Not cleared: every byte returned was written by a fill step first.
    storage_.reset(static_cast<std::byte*>(::operator new[](bytes, std::align_val_t(64))));
    entries_ = std::make_unique<SlotEntry[]>(static_cast<std::size_t>(slots));
}

FrameRing::~FrameRing() = default;

std::int64_t FrameRing::claim() noexcept {
    // Relaxed is enough here, since only the writer stores tail_.
    const std::int64_t tail = tail_.load(std::memory_order_relaxed);
    std::int64_t head = head_.load(std::memory_order_acquire);
    // Full when the positions are slots_ apart: with 8 slots, head 0 and tail 8, position 0 is
    // dropped and position 8 refills the same slot 0.
    while (tail - head >= slots_) {
        // On failure (the reader took a frame, or a spurious one) head holds the current value.
        if (head_.compare_exchange_weak(head, head + 1, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
            // Still the dropped frame's count after the swap, because only the writer changes
            // entries and it has not refilled this one yet.
            const std::uint64_t lost =
                entries_[static_cast<std::size_t>(head % slots_)].count.load(std::memory_order_relaxed);
            droppedSamples_.fetch_add(lost, std::memory_order_relaxed);
            totalDropped_.fetch_add(lost, std::memory_order_relaxed);
            // A successful swap leaves the local head at the old value, so it is advanced by hand
            // before the loop tests again.
            ++head;
        }
    }
    return tail;
}

std::span<std::byte> FrameRing::slot(std::int64_t position) noexcept {
    const auto index = static_cast<std::size_t>(position % slots_);
    return {storage_.get() + index * static_cast<std::size_t>(slotBytes_),
            static_cast<std::size_t>(slotBytes_)};
}

void FrameRing::publish(std::int64_t position, std::uint64_t sampleStart, std::uint64_t sampleCount,
                        std::size_t written) noexcept {
    SlotEntry& entry = entries_[static_cast<std::size_t>(position % slots_)];
    // Keeps the recorded length within the slot even if fill reports more bytes.
    entry.length.store(std::min<std::uint64_t>(written, static_cast<std::uint64_t>(slotBytes_)),
                       std::memory_order_relaxed);
    entry.start.store(sampleStart, std::memory_order_relaxed);
    entry.count.store(sampleCount, std::memory_order_relaxed);
    // Numbers start at 1, which leaves 0 to mean that nothing was taken yet. Dropped frames use up
    // numbers too: taking 1 and then 4 shows 4 - 1 - 1 = 2 lost.
    entry.seq.store(++writeSeq_, std::memory_order_relaxed);
    // The release store comes after the payload and the entry, so a reader that sees the new tail_
    // sees both. The poke follows it, so that a woken reader finds the frame.
    tail_.store(position + 1, std::memory_order_release);
    poke_.poke();
}

void FrameRing::copyPayload(std::size_t index, std::size_t bytes, std::vector<std::byte>& into) const {
    into.resize(bytes); // outside the ignored region: the reader's own buffer
    // An empty vector may hand out a null pointer, which memcpy does not accept even for zero
    // bytes.
    if (bytes == 0)
        return;
#if defined(CORVANE_FRAME_RING_TSAN)
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
#endif
    std::memcpy(into.data(), storage_.get() + index * static_cast<std::size_t>(slotBytes_), bytes);
#if defined(CORVANE_FRAME_RING_TSAN)
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
#endif
}

bool FrameRing::pop(Popped& into) {
    std::int64_t head = head_.load(std::memory_order_acquire);
    // Each failed swap means the oldest frame is gone, so the loop copies the next one, until head
    // reaches tail_.
    while (head < tail_.load(std::memory_order_acquire)) {
        const auto index = static_cast<std::size_t>(head % slots_);
        const SlotEntry& entry = entries_[index];
        // A torn length is harmless: it is bounded here and the copy is validated below.
        const auto bytes = static_cast<std::size_t>(std::min<std::uint64_t>(
            entry.length.load(std::memory_order_relaxed), static_cast<std::uint64_t>(slotBytes_)));
        copyPayload(index, bytes, into.payload);
        // Read before the swap, like the payload: once head_ has passed this position, the writer
        // may refill the slot without touching head_ again.
        const std::uint64_t start = entry.start.load(std::memory_order_relaxed);
        const std::uint64_t count = entry.count.load(std::memory_order_relaxed);
        const std::uint64_t seq = entry.seq.load(std::memory_order_relaxed);
        // Fails only when the writer dropped this frame meanwhile; head is then reloaded.
        if (head_.compare_exchange_strong(head, head + 1, std::memory_order_acq_rel,
                                          std::memory_order_acquire)) {
            into.sampleStart = start;
            into.sampleCount = count;
            // Taking and zeroing in one step reports each drop once; totalDropped_ keeps the
            // running sum.
            into.droppedSamples = droppedSamples_.exchange(0, std::memory_order_relaxed);
            into.seq = seq;
            into.previousSeq = lastTakenSeq_.exchange(seq, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

std::optional<FrameRing::Popped> FrameRing::pop() {
    Popped frame;
    if (!pop(frame))
        return std::nullopt;
    return frame;
}

std::int64_t FrameRing::held() const noexcept {
    // The two loads are not one snapshot. If head is read as 0 and the writer then drops and
    // publishes two more frames in a full ring of 8, tail reads 10, and the clamp gives 8.
    const std::int64_t head = head_.load(std::memory_order_acquire);
    const std::int64_t tail = tail_.load(std::memory_order_acquire);
    return std::clamp<std::int64_t>(tail - head, 0, slots_);
}

} // namespace corvane::server
