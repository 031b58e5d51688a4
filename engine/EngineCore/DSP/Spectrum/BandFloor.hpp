#pragma once

#include <atomic>
#include <cstdint>

#include "EngineCore/DSP/Kernels/AlignedBuffer.hpp"
#include "EngineCore/DSP/Spectrum/SpectrumAnalyzer.hpp"
#include "EngineCore/SampleBuffer.hpp"
#include "EngineCore/SampleTime.hpp"

namespace corvane::engine {

// A capture's noise-floor density (dBFS per hertz): four times a second of signal, the median bin
// of one 1024-point spectrum. observe runs on the capture's DSP thread; the density may be read
// from any thread.
class BandFloor {
public:
    static constexpr std::int64_t bins = 1024;
    static constexpr std::uint64_t rowsPerSecond = 4;

    BandFloor();

    // block: cf32 samples; at: its first sample; spanHz: the capture's sample rate. Allocates nothing.
    void observe(const SampleBuffer& block, const SampleTime& at, std::uint64_t spanHz) noexcept;

    // NaN before the first analysis and after reset().
    float densityDBFS() const noexcept;
    // The floor over a band of the given width: density + 10 log10(bandwidth); -inf for 0 Hz.
    float floorDBFS(std::uint32_t bandwidthHz) const noexcept;
    // Forgets the density; the next long enough block is analysed at once. Any thread.
    void reset() noexcept;

private:
    SpectrumAnalyzer analyzer_;
    AlignedBuffer<float> row_;
    std::atomic<std::uint32_t> densityBits_;
    std::atomic<bool> restart_{true};
    std::uint64_t nextDue_ = 0; // DSP thread only
};

} // namespace corvane::engine
