#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "CorvaneServer/Bulk/WakeStream.hpp"
#include "EngineCore/Signpost.hpp"

namespace corvane::server {

// Whole frames (a byte payload and its place in capture samples) from one writer on a capture's
// DSP thread to one reader elsewhere, in fixed slots allocated once. A full ring drops its oldest
// frame; the writer never waits, locks or allocates. Shared (std::shared_ptr) by the writer's hook
// and the reader, so a write racing a close lands in live memory.
class FrameRing {
public:
    static constexpr std::int64_t defaultSlots = 8;

    struct Popped {
        std::vector<std::byte> payload;
        std::uint64_t sampleStart = 0;
        std::uint64_t sampleCount = 0;
        // The drop counter taken with this frame: a statistic, since a drop completing just after a
        // take is counted with the next one.
        std::uint64_t droppedSamples = 0;
        std::uint64_t seq = 0;
        // seq of the frame taken before this one, by this or an earlier reader; 0 before the first.
        std::uint64_t previousSeq = 0;

        // Frames lost in the ring between the previous take and this one.
        std::uint64_t lostFrames() const noexcept { return seq - previousSeq - 1; }
    };

    // slots, slotBytes > 0 (precondition failure otherwise).
    FrameRing(std::int64_t slots, std::int64_t slotBytes);
    ~FrameRing();
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    // Writer only. fill(std::span<std::byte> slot) writes the payload at the start of the slot and
    // returns the bytes it wrote (kept up to slotBytes); it runs inside write and must not block,
    // allocate or throw. Drops the oldest frame when the ring is full and pokes the reader.
    template <typename Fill>
    void write(std::uint64_t sampleStart, std::uint64_t sampleCount, Fill&& fill) noexcept {
        const engine::Signpost::Token token = engine::Signpost::begin(engine::Signpost::Name::frameRingWrite);
        const std::int64_t position = claim();
        const std::size_t written = fill(slot(position));
        publish(position, sampleStart, sampleCount, written);
        engine::Signpost::end(engine::Signpost::Name::frameRingWrite, token);
    }

    // Reader only: the oldest held frame, or nothing when the ring is empty. A frame the writer
    // drops while it is being copied is never returned; the next one is.
    std::optional<Popped> pop();
    // The same into a caller's frame, reusing its payload's capacity; false when empty.
    bool pop(Popped& into);

    // Poked once per written frame; finished by the owner at close.
    WakeStream& poke() noexcept { return poke_; }

    std::int64_t slots() const noexcept { return slots_; }
    std::int64_t slotBytes() const noexcept { return slotBytes_; }
    // Frames held now (a moment's view from any thread).
    std::int64_t held() const noexcept;
    // Samples of every frame the writer dropped so far (never reset).
    std::uint64_t totalDroppedSamples() const noexcept {
        return totalDropped_.load(std::memory_order_relaxed);
    }

private:
    struct alignas(64) SlotEntry {
        std::atomic<std::uint64_t> length{0};
        std::atomic<std::uint64_t> start{0};
        std::atomic<std::uint64_t> count{0};
        std::atomic<std::uint64_t> seq{0};
    };
    struct StorageDeleter {
        void operator()(std::byte* bytes) const noexcept { ::operator delete[](bytes, std::align_val_t(64)); }
    };

    // Drops frames until a slot is free; returns the position to fill.
    std::int64_t claim() noexcept;
    std::span<std::byte> slot(std::int64_t position) noexcept;
    void publish(std::int64_t position, std::uint64_t sampleStart, std::uint64_t sampleCount,
                 std::size_t written) noexcept;
    // Copies a slot the writer may be overwriting; the caller validates it afterwards.
    void copyPayload(std::size_t index, std::size_t bytes, std::vector<std::byte>& into) const;

    const std::int64_t slots_;
    const std::int64_t slotBytes_;
    std::unique_ptr<std::byte[], StorageDeleter> storage_;
    std::unique_ptr<SlotEntry[]> entries_;
    std::uint64_t writeSeq_ = 0; // the writer's alone
    alignas(64) std::atomic<std::int64_t> head_{0};
    alignas(64) std::atomic<std::int64_t> tail_{0};
    alignas(64) std::atomic<std::uint64_t> droppedSamples_{0};
    std::atomic<std::uint64_t> totalDropped_{0};
    // Kept by the ring, not the reader, so that a reader taking over continues the count.
    std::atomic<std::uint64_t> lastTakenSeq_{0};
    WakeStream poke_;
};

} // namespace corvane::server
