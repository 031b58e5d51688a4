/*
 * Turns a block of complex samples into one row of dB values through a fixed chain: window and
 * split, FFT, floored power, log2, then scaling and rotation. The buffers are members sized once
 * in the constructor, and each stage overwrites what the previous call left there, so two calls on
 * one analyzer must not overlap.
 */
#include "EngineCore/DSP/Spectrum/SpectrumAnalyzer.hpp"

#include "EngineCore/DSP/Kernels/Kernels.hpp"
#include "EngineCore/DSP/Kernels/VectorClones.hpp"
#include "EngineCore/Precondition.hpp"
#include "EngineCore/Signpost.hpp"

#include <cmath>
#include <volk/volk.h>

namespace corvane::engine {

namespace {

// Equals -200 dB before the window offset is added; with N = 1024 and an offset near -54.2, an
// empty bin reads about -254.2 dB.
constexpr float kFloorPower = 1e-20f;

// Split and window in one pass.
CORVANE_VECTOR_CLONES_AVX512F void splitWindowed(const float* iq, const float* w, float* re, float* im,
                                                 int64_t n) {
    for (int64_t k = 0; k < n; ++k) {
        re[k] = iq[2 * k] * w[k];
        im[k] = iq[2 * k + 1] * w[k];
    }
}

// Power, floored (which also keeps VOLK's log2 on normal values).
CORVANE_VECTOR_CLONES_AVX512F void flooredPower(const float* fr, const float* fi, float* mag, int64_t n) {
    for (int64_t k = 0; k < n; ++k) {
        const float p = fr[k] * fr[k] + fi[k] * fi[k];
        mag[k] = p < kFloorPower ? kFloorPower : p;
    }
}

// dB = 10·log10(2) · log2(p) + offset, rotated by half a row so 0 Hz lands at N/2.
CORVANE_VECTOR_CLONES_AVX512F void rotatedDB(const float* log2Power, float offset, float* out, int64_t n) {
    const float dBPerOctave = static_cast<float>(10.0 * 0.30102999566398119521);
    const int64_t half = n / 2;
    // For N = 8, out[0] takes input 4 and out[4] takes input 0. Each pass writes out[k] before
    // reading log2Power[k], so the two arrays must not overlap.
    for (int64_t k = 0; k < half; ++k) {
        out[k] = log2Power[k + half] * dBPerOctave + offset;
        out[k + half] = log2Power[k] * dBPerOctave + offset;
    }
}

} // namespace

SpectrumAnalyzer::SpectrumAnalyzer(int64_t size)
    : size_(size), plan_(size), window_(size), re_(size), im_(size), fRe_(size), fIm_(size), mag_(size) {
    Kernels::hannWindow(window_.data(), size);
    double sum = 0.0;
    for (int64_t n = 0; n < size; ++n) {
        sum += window_[n];
    }
    // A full-scale tone centred on a bin adds up to the window's sum, so its power is sum squared
    // and this offset brings it to 0 dB.
    offsetDB_ = static_cast<float>(-20.0 * std::log10(sum));
}

void SpectrumAnalyzer::analyze(const SampleBuffer& input, std::span<float> output) {
    precondition(input.format == SampleFormat::cf32, "SpectrumAnalyzer input must be cf32");
    precondition(input.count >= size_, "SpectrumAnalyzer input holds fewer than N samples");
    precondition(static_cast<int64_t>(output.size()) >= size_,
                 "SpectrumAnalyzer output holds fewer than N floats");
    const auto token = Signpost::begin(Signpost::Name::fft);
    const auto* iq = static_cast<const float*>(input.base);
    splitWindowed(iq, window_.data(), re_.data(), im_.data(), size_);
    // The transform runs out of place, hence separate time and frequency buffers.
    plan_.forward(re_.data(), im_.data(), fRe_.data(), fIm_.data());
    flooredPower(fRe_.data(), fIm_.data(), mag_.data(), size_);
    volk_32f_log2_32f(mag_.data(), mag_.data(), static_cast<unsigned>(size_));
    rotatedDB(mag_.data(), offsetDB_, output.data(), size_);
    Signpost::end(Signpost::Name::fft, token);
}

} // namespace corvane::engine
