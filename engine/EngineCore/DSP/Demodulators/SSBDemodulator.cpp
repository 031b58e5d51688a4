/*
 * Turns blocks of complex samples into real audio by mixing them with an oscillator and keeping
 * the real part, one audio sample per I/Q pair. The mode given at construction picks the mixing
 * frequency, and configure builds the oscillator that process dereferences. Oscillator and gain
 * state run on from block to block until reset.
 */
#include "EngineCore/DSP/Demodulators/SSBDemodulator.hpp"

#include "EngineCore/DSP/Demodulators/DemodBuffers.hpp"
#include "EngineCore/DSP/Kernels/Kernels.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Precondition.hpp"

namespace corvane::engine {

SSBDemodulator::SSBDemodulator(DemodMode mode)
    : mode_(mode), oscRe_(defaultMaxBlock), oscIm_(defaultMaxBlock) {
    precondition(mode == DemodMode::usb || mode == DemodMode::lsb || mode == DemodMode::cw,
                 "SSBDemodulator takes usb, lsb or cw");
}

// With a bandwidth of 2400 Hz, usb gives +1200, which lifts a sideband lying at −1200 to +1200 Hz
// up to 0 to 2400 Hz; lsb gives −1200. cw ignores the bandwidth.
double SSBDemodulator::mixFrequency(DemodMode mode, uint32_t bandwidthHz) {
    switch (mode) {
    case DemodMode::usb:
        return static_cast<double>(bandwidthHz) / 2.0;
    case DemodMode::lsb:
        return -static_cast<double>(bandwidthHz) / 2.0;
    default:
        return cwBFOHz;
    }
}

void SSBDemodulator::configure(uint32_t inputRate, uint32_t bandwidthHz) {
    if (inputRate == 0) {
        throw EngineError::invalidArgument("inputRate must be > 0");
    }
    outputRate_ = inputRate;
    bfo_ = std::make_unique<NCO>(static_cast<double>(inputRate), mixFrequency(mode_, bandwidthHz), maxBlock_);
    agc_.configure(static_cast<double>(inputRate), 2.0);
    // The scratch size depends on maxBlock_ alone, so configuring again keeps the buffers.
    if (!scratch_) {
        scratch_ = std::make_unique<DemodScratch>(maxBlock_);
    }
    reset();
}

int64_t SSBDemodulator::process(const SampleBuffer& iq, const SampleBuffer& audioOut, SampleBuffer* rawOut) {
    if (demodulationIdle(outputRate_ != 0, iq, rawOut)) {
        return 0;
    }
    const int64_t n = checkDemodulationBuffers(iq, audioOut, rawOut, maxBlock_);
    const auto* x = static_cast<const float*>(iq.base);
    auto* audio = static_cast<float*>(audioOut.base);
    float* cosine = oscRe_.data();
    float* sine = oscIm_.data();
    bfo_->fill(cosine, sine, n);
    for (int64_t k = 0; k < n; ++k) {
        // The real part of (I + jQ)(cos + j sin); the imaginary part is not needed.
        audio[k] = x[2 * k] * cosine[k] - x[2 * k + 1] * sine[k];
    }
    // Taken before the gain stage, so the raw output is neither levelled nor clipped.
    if (rawOut != nullptr) {
        Kernels::copy(audio, static_cast<float*>(rawOut->base), n);
        rawOut->count = n;
    }
    if (agcEnabled) {
        float* magnitude = scratch_->aux.data();
        // The level is measured on the input pairs, not on the audio, and one gain then serves the
        // whole block.
        Kernels::magnitudeInterleaved(x, magnitude, n);
        const float gain = agc_.gain(Kernels::mean(magnitude, n), n);
        Kernels::scaleAdd(audio, gain, 0.0f, audio, n);
        Kernels::clip(audio, -1.0f, 1.0f, audio, n);
    }
    return n;
}

void SSBDemodulator::reset() {
    if (bfo_) {
        bfo_->reset();
    }
    agc_.reset();
}

} // namespace corvane::engine
