/*
 * Merges back-to-back sample losses into one open gap kept in writer-only fields, and moves it
 * into a fixed ring of slots when delivery resumes or a loss starts elsewhere. Each slot is a
 * sequence lock over atomics, so readers copy gaps out without a lock and retry when the writer
 * was in the slot. The published count is stored last and loaded first by readers, so they look
 * only at gaps already written.
 */
#include "EngineCore/Capture/CaptureGapLog.hpp"

#include "EngineCore/Capture/SpinBackoff.hpp"

namespace corvane::engine {

void CaptureGapLog::dropped(std::uint64_t from, std::uint64_t samples) noexcept {
    if (samples == 0) {
        return;
    }
    // Zero open samples means no gap is open. Losses of 50 at 100 and then 25 at 150 make one gap
    // of 75 from 100; a loss at 200 then publishes that gap and opens a new one.
    if (openSamples_ == 0) {
        openFrom_ = from;
    } else if (from == openFrom_ + openSamples_) {
        samples += openSamples_; // continues the open gap, which keeps its start
    } else {
        publish();
        openFrom_ = from;
    }
    openSamples_ = samples;
}

void CaptureGapLog::delivered() noexcept {
    if (openSamples_ > 0) {
        publish();
    }
}

void CaptureGapLog::publish() noexcept {
    const std::uint64_t n = published_.load(std::memory_order_relaxed);
    Slot& slot = slots_[n % capacity];
    const std::uint64_t seq = slot.seq.load(std::memory_order_relaxed);
    slot.seq.store(seq + 1, std::memory_order_relaxed);
    // Release stores keep the odd sequence ahead of each field (no fence: TSan does not model one).
    slot.number.store(n, std::memory_order_release);
    slot.from.store(openFrom_, std::memory_order_release);
    slot.samples.store(openSamples_, std::memory_order_release);
    slot.seq.store(seq + 2, std::memory_order_release);
    published_.store(n + 1, std::memory_order_release);
    openSamples_ = 0;
}

CaptureGapLog::ReadResult CaptureGapLog::read(std::uint64_t from) const {
    ReadResult result;
    const std::uint64_t p = published_.load(std::memory_order_acquire);
    result.next = p;
    if (from >= p) {
        return result;
    }
    // With 100 published and a cursor of 10, 90 gaps are wanted but 64 are held: 26 are missed and
    // reading starts at 36.
    if (p - from > capacity) {
        result.missed = p - from - capacity;
        from = p - capacity;
    }
    result.gaps.reserve(static_cast<std::size_t>(p - from));
    for (std::uint64_t k = from; k < p; ++k) {
        const Slot& slot = slots_[k % capacity];
        SpinBackoff backoff;
        for (;;) {
            const std::uint64_t before = slot.seq.load(std::memory_order_acquire);
            if (before % 2 != 0) {
                backoff.pause();
                continue;
            }
            const std::uint64_t number = slot.number.load(std::memory_order_acquire);
            const std::uint64_t start = slot.from.load(std::memory_order_acquire);
            const std::uint64_t samples = slot.samples.load(std::memory_order_acquire);
            // A changed sequence means the three values may come from different gaps, so they are
            // read again.
            if (slot.seq.load(std::memory_order_relaxed) != before) {
                continue;
            }
            if (number == k) {
                result.gaps.push_back(CaptureGap{start, samples});
            } else {
                result.missed += 1; // the writer lapped this reader during the read
            }
            break;
        }
    }
    return result;
}

} // namespace corvane::engine
