/*
 * Checks that sample indices run on without gaps: write() compares each block's start with the
 * previous block's end, and after mark() also records where the next block starts.
 */
#include "ContinuityTap.hpp"

namespace corvane::engine::probe {

void ContinuityTap::write(SampleBuffer iq, const SampleTime& at) noexcept {
    if (blocks_.load(std::memory_order_relaxed) > 0 && at.sampleIndex != nextIndex_)
        jumps_.fetch_add(1, std::memory_order_acq_rel);
    nextIndex_ = at.sampleIndex + static_cast<std::uint64_t>(iq.count);
    if (marked_.exchange(false, std::memory_order_acq_rel))
        firstAfterMark_.store(at.sampleIndex, std::memory_order_release);
    blocks_.fetch_add(1, std::memory_order_acq_rel);
}

void ContinuityTap::mark() noexcept {
    // Cleared before the flag goes up; otherwise an index just stored by write() could be wiped.
    firstAfterMark_.store(none, std::memory_order_release);
    marked_.store(true, std::memory_order_release);
}

} // namespace corvane::engine::probe
