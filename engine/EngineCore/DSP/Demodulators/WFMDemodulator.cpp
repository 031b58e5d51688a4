/*
 * Demodulates wide FM in one pass per block: the discriminator writes the multiplex signal into a
 * scratch buffer, an optional raw output is filtered from it, and de-emphasis then overwrites the
 * same buffer before the audio filter decimates it. That order matters, since the raw output needs
 * the signal before de-emphasis. Both filters share one decimation, and their histories carry over
 * between blocks until reset.
 */
#include "EngineCore/DSP/Demodulators/WFMDemodulator.hpp"

#include "EngineCore/DSP/Demodulators/DemodBuffers.hpp"
#include "EngineCore/DSP/Filters/FIRDesign.hpp"
#include "EngineCore/DSP/Kernels/Kernels.hpp"
#include "EngineCore/EngineError.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::engine {

void WFMDemodulator::configure(uint32_t inputRate, uint32_t /*bandwidthHz*/) {
    if (inputRate == 0) {
        throw EngineError::invalidArgument("inputRate must be > 0");
    }
    const double r = inputRate;
    // 240000 S/s gives 5 and an output of 48000; 256000 also rounds to 5, giving 51200. Rates that
    // would round to 0 are not decimated.
    decimation_ = std::max<int64_t>(1, std::llround(r / 48000.0));
    const double f = r / static_cast<double>(decimation_);
    outputRate_ = static_cast<uint32_t>(std::llround(f));
    // A deviation of 75 kHz turns the phase by 2π · 75000 / r per sample, which this scale maps to
    // 0.5. hertzPerUnit is its inverse: 0.5 · 150000 = 75000 Hz.
    scale_ = static_cast<float>(0.5 * r / (2.0 * std::numbers::pi * fullScaleDeviationHz));
    interval_.hertzPerUnit = 2.0 * fullScaleDeviationHz;
    // One-pole coefficient for 75 µs at the input rate, because de-emphasis runs before
    // decimation; about 0.054 at 240000 S/s.
    deemphasisCoefficient_ = static_cast<float>(1.0 - std::exp(-1.0 / (r * 75e-6)));
    const double audioCutoff = std::min(0.45 * f, 15000.0);
    // The transition is centred on the cutoff, so it ends at half the output rate: for f = 48000,
    // 15000 + 18000 / 2 = 24000 Hz.
    audioFilter_ = std::make_unique<RealFIRDecimator>(
        FIRDesign::lowPassWithTransition(audioCutoff, r, std::max(f - 2.0 * audioCutoff, 0.1 * f),
                                         FIRDesign::maxTaps),
        decimation_, maxBlock_);
    rawFilter_ = std::make_unique<RealFIRDecimator>(
        FIRDesign::lowPassWithTransition(0.45 * f, r, 0.1 * f, FIRDesign::maxTaps), decimation_, maxBlock_);
    if (!scratch_) {
        scratch_ = std::make_unique<DemodScratch>(maxBlock_);
    }
    reset();
}

int64_t WFMDemodulator::process(const SampleBuffer& iq, const SampleBuffer& audioOut, SampleBuffer* rawOut) {
    if (demodulationIdle(outputRate_ != 0, iq, rawOut)) {
        return 0;
    }
    const int64_t n = checkDemodulationBuffers(iq, audioOut, rawOut, maxBlock_, decimation_);
    float* real = scratch_->real.data();
    discriminator_.run(static_cast<const float*>(iq.base), n, scale_, scratch_->tmp.data(), real, interval_);
    if (rawOut == nullptr) {
        rawActive_ = false;
    } else {
        // A raw period that starts afresh must not see history from an earlier one.
        if (!rawActive_) {
            rawFilter_->reset();
        }
        rawActive_ = true;
        auto* raw = static_cast<float*>(rawOut->base);
        const int64_t rawCount = rawFilter_->process(real, n, raw);
        // Undoes the 0.5 in scale_, so full deviation reads ±1 here, while the audio keeps half of
        // the range as headroom.
        Kernels::scaleAdd(raw, 2.0f, 0.0f, raw, rawCount);
        rawOut->count = rawCount;
    }
    Kernels::onePoleLowPass(real, real, n, deemphasisCoefficient_, deemphasisState_);
    auto* audio = static_cast<float*>(audioOut.base);
    const int64_t count = audioFilter_->process(real, n, audio);
    Kernels::clip(audio, -1.0f, 1.0f, audio, count);
    return count;
}

void WFMDemodulator::reset() {
    discriminator_.reset();
    if (audioFilter_) {
        audioFilter_->reset();
    }
    if (rawFilter_) {
        rawFilter_->reset();
    }
    rawActive_ = false;
    deemphasisState_ = 0.0f;
    // Drops what has been gathered for a reading but not yet taken.
    interval_.clear();
}

} // namespace corvane::engine
