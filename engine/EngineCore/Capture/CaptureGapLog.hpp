#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "EngineCore/Capture/CaptureGap.hpp"

namespace corvane::engine {

// A capture's record of lost sample ranges. The radio's delivery thread writes it without locks or
// allocation; any number of readers follow it with their own cursor. Adjacent losses merge while
// the gap is open, so one long outage is one gap, published when samples flow again. The newest
// 64 gaps are held; a reader further behind learns how many it missed. Shared by reference.
class CaptureGapLog {
public:
    static constexpr std::uint64_t capacity = 64;

    struct ReadResult {
        std::vector<CaptureGap> gaps; // in publication (index) order
        std::uint64_t next = 0;       // the cursor for the following read
        std::uint64_t missed = 0;     // gaps overwritten before this reader got to them
    };

    CaptureGapLog() = default;
    CaptureGapLog(const CaptureGapLog&) = delete;
    CaptureGapLog& operator=(const CaptureGapLog&) = delete;

    // Writer: `samples` samples from capture index `from` were lost.
    void dropped(std::uint64_t from, std::uint64_t samples) noexcept;
    // Writer: a block reached the ring again; the open gap, if any, is published.
    void delivered() noexcept;

    // Any thread: the number of the next gap to be published (start here for future gaps only).
    std::uint64_t count() const noexcept { return published_.load(std::memory_order_acquire); }
    // Any thread: the gaps from gap number `from` on; never blocks the writer.
    ReadResult read(std::uint64_t from) const;

private:
    struct alignas(64) Slot {
        std::atomic<std::uint64_t> seq{0}; // odd while the writer fills the slot
        std::atomic<std::uint64_t> number{0};
        std::atomic<std::uint64_t> from{0};
        std::atomic<std::uint64_t> samples{0};
    };

    void publish() noexcept;

    std::array<Slot, capacity> slots_{};
    std::atomic<std::uint64_t> published_{0};
    // Writer only.
    std::uint64_t openFrom_ = 0;
    std::uint64_t openSamples_ = 0;
};

} // namespace corvane::engine
