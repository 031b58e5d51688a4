// The transforms and what reads their rows: FFT plans, the analyser and its ladder, persistence,
// peak detection, the band floor and sweep plans. Uses Kernels/ only.
#pragma once

#include "EngineCore/DSP/Kernels/AlignedBuffer.hpp"
#include "EngineCore/DSP/Spectrum/FFTPlan.hpp"
#include "EngineCore/SampleBuffer.hpp"

#include <cstdint>
#include <span>

namespace corvane::engine {

// One Hann-windowed power spectrum row in dBFS from a block of complex baseband: bin 0 is −rate/2,
// bin N/2 is 0 Hz, bin N−1 the highest positive frequency; a full-scale complex tone on a bin reads
// 0 dB. Owned by one thread; analyze allocates nothing.
class SpectrumAnalyzer {
public:
    // size: a power of two, at least 8 (precondition failure otherwise).
    explicit SpectrumAnalyzer(int64_t size);

    // input: cf32 with at least N samples (only the first N are used); output: at least N floats.
    // Writes N dB values; marked by the "fft" signpost interval.
    void analyze(const SampleBuffer& input, std::span<float> output);

    int64_t size() const { return size_; }
    // −20 · log10(Σ window); for Hann, −20 · log10(N/2).
    float offsetDB() const { return offsetDB_; }
    const float* window() const { return window_.data(); }
    const FFTPlan& plan() const { return plan_; }

private:
    int64_t size_;
    FFTPlan plan_;
    AlignedBuffer<float> window_;
    AlignedBuffer<float> re_;
    AlignedBuffer<float> im_;
    AlignedBuffer<float> fRe_;
    AlignedBuffer<float> fIm_;
    AlignedBuffer<float> mag_;
    float offsetDB_ = 0.0f;
};

} // namespace corvane::engine
