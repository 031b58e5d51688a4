/*
 * Gathers converter clipping and peak over whole blocks, about a quarter second of signal at a
 * time, and hands the finished span to readers on other threads. observe sums into plain members
 * that the one writer thread owns, then copies them to atomics between two increments of seq_.
 * read keeps its copy if seq_ was even and unchanged around the loads; otherwise it tries again.
 */
#include "EngineCore/DSP/Levels/CaptureLevelMeter.hpp"

#include "EngineCore/Hashing.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace corvane::engine {

double CaptureLevelReading::peakDBFS() const {
    return peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak))
                       : -std::numeric_limits<double>::infinity();
}

void CaptureLevelMeter::observe(int64_t clipped, float peak, int64_t count, uint64_t endingAt,
                                uint64_t sampleRate) noexcept {
    if (restart_.exchange(false)) {
        clipped_ = 0;
        total_ = 0;
        peak_ = 0.0f;
    }
    clipped_ += static_cast<uint64_t>(clipped);
    total_ += static_cast<uint64_t>(count);
    if (peak > peak_) {
        peak_ = peak;
    }
    // At 2,400,000 S/s a span is due at 600,000 samples. Below 4 S/s the division would give 0 and
    // make an empty span due, so one sample is required instead.
    const bool due = sampleRate > 3 ? total_ >= sampleRate / readingsPerSecond : total_ > 0;
    if (!due) {
        return;
    }
    // Sequentially consistent throughout: odd while writing, so readers retry.
    seq_.fetch_add(1);
    outIndex_.store(endingAt);
    outClipped_.store(clipped_);
    outTotal_.store(total_);
    outPeakBits_.store(std::bit_cast<uint32_t>(peak_));
    seq_.fetch_add(1);
    clipped_ = 0;
    total_ = 0;
    peak_ = 0.0f;
}

std::optional<CaptureLevelPublication> CaptureLevelMeter::read() const noexcept {
    for (;;) {
        const uint64_t first = seq_.load();
        if (first == 0) {
            return std::nullopt;
        }
        if (first % 2 != 0) {
            continue;
        }
        CaptureLevelReading reading{outIndex_.load(), outClipped_.load(), outTotal_.load(),
                                    std::bit_cast<float>(outPeakBits_.load())};
        if (seq_.load() == first) {
            // Two increments per reading: a seq_ of 6 means the third.
            return CaptureLevelPublication{reading, first / 2};
        }
    }
}

} // namespace corvane::engine

std::size_t std::hash<corvane::engine::CaptureLevelReading>::operator()(
    const corvane::engine::CaptureLevelReading& r) const noexcept {
    std::size_t seed = 0;
    corvane::engine::hashField(seed, r.sampleIndex);
    corvane::engine::hashField(seed, r.clippedSamples);
    corvane::engine::hashField(seed, r.totalSamples);
    corvane::engine::hashField(seed, r.peak);
    return seed;
}
