/*
 * Keeps one noise density up to date from the sample stream. observe decides by sample index
 * whether an analysis is due, takes the median bin, which strong signals in fewer than half the
 * bins barely move, and publishes it as the bits of a float in an atomic that the readers decode.
 */
#include "EngineCore/DSP/Spectrum/BandFloor.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "EngineCore/DSP/Spectrum/SpectrumDetect.hpp"

namespace corvane::engine {

namespace {

constexpr std::uint32_t quietNaNBits = 0x7FC00000;

} // namespace

BandFloor::BandFloor() : analyzer_(bins), row_(bins), densityBits_(quietNaNBits) {}

void BandFloor::observe(const SampleBuffer& block, const SampleTime& at, std::uint64_t spanHz) noexcept {
    // Returning before restart_ is read leaves a pending restart in place for the next block that
    // is long enough.
    if (spanHz == 0 || block.count < bins)
        return;
    const std::uint64_t interval = std::max<std::uint64_t>(spanHz / rowsPerSecond, 1);
    const std::uint64_t now = at.sampleIndex;
    if (restart_.exchange(false))
        nextDue_ = now;
    if (now + interval < nextDue_) {
        // The index moved backwards: resynchronise and analyse now.
        nextDue_ = now + interval;
    } else if (now < nextDue_) {
        return;
    } else {
        // Stepping from the due point keeps the grid: with an interval of 600000 and a due point
        // of 600000, a block at 610000 sets 1200000, while one at 1300000 sets 1900000.
        std::uint64_t next = nextDue_ + interval;
        if (next <= now)
            next = now + interval; // missed analyses are not made up in a burst
        nextDue_ = next;
    }
    analyzer_.analyze(block, std::span<float>(row_.data(), bins));
    const float median = SpectrumDetect::select(row_.data(), bins, bins / 2);
    // Removes the bin width in decibels: 2.4 MHz over 1024 bins is 2343.75 Hz, or 33.7 dB, so a
    // median of -100 gives -133.7.
    const float density = median - 10.0f * std::log10(static_cast<float>(spanHz) / static_cast<float>(bins));
    densityBits_.store(std::bit_cast<std::uint32_t>(density), std::memory_order_relaxed);
}

float BandFloor::densityDBFS() const noexcept {
    return std::bit_cast<float>(densityBits_.load(std::memory_order_relaxed));
}

float BandFloor::floorDBFS(std::uint32_t bandwidthHz) const noexcept {
    return densityDBFS() + 10.0f * std::log10(static_cast<float>(bandwidthHz));
}

void BandFloor::reset() noexcept {
    densityBits_.store(quietNaNBits, std::memory_order_relaxed);
    restart_.store(true);
}

} // namespace corvane::engine
