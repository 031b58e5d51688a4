/*
 * Turns complex samples into audio by taking their magnitude, tracking its slow carrier level,
 * subtracting that and low-passing the scaled remainder. configure derives the coefficients and
 * allocates the work buffers, and until it has run, process returns 0. Filter states and the AGC
 * envelope carry from block to block until reset.
 */
#include "EngineCore/DSP/Demodulators/AMDemodulator.hpp"

#include "EngineCore/DSP/Demodulators/DemodBuffers.hpp"
#include "EngineCore/DSP/Kernels/Kernels.hpp"
#include "EngineCore/EngineError.hpp"

#include <algorithm>

namespace corvane::engine {

void AMDemodulator::configure(uint32_t inputRate, uint32_t /*bandwidthHz*/) {
    if (inputRate == 0) {
        throw EngineError::invalidArgument("inputRate must be > 0");
    }
    const double r = inputRate;
    outputRate_ = inputRate;
    dcCoefficient_ = Kernels::onePoleCoefficient(50.0, r);
    // The cutoff follows low rates down: 8000 S/s gives 3600 Hz, 48000 S/s gives 5000 Hz.
    lpfCoefficient_ = Kernels::onePoleCoefficient(std::min(0.45 * r, 5000.0), r);
    agc_.configure(r, 2.0);
    if (!scratch_) {
        scratch_ = std::make_unique<DemodScratch>(maxBlock_);
    }
    reset();
}

int64_t AMDemodulator::process(const SampleBuffer& iq, const SampleBuffer& audioOut, SampleBuffer* rawOut) {
    if (demodulationIdle(outputRate_ != 0, iq, rawOut)) {
        return 0;
    }
    const int64_t n = checkDemodulationBuffers(iq, audioOut, rawOut, maxBlock_);
    float* envelope = scratch_->real.data();
    float* carrier = scratch_->aux.data();
    Kernels::magnitudeInterleaved(static_cast<const float*>(iq.base), envelope, n);
    // Copied here because the loop below overwrites envelope in place.
    if (rawOut != nullptr) {
        Kernels::copy(envelope, static_cast<float*>(rawOut->base), n);
        rawOut->count = n;
    }
    Kernels::onePoleLowPass(envelope, carrier, n, dcCoefficient_, dcState_);
    // One gain serves the whole block, taken from the carrier's mean rather than the audio.
    const float gain = agcEnabled ? agc_.gain(Kernels::mean(carrier, n), n) : 1.0f;
    for (int64_t k = 0; k < n; ++k) {
        envelope[k] = gain * (envelope[k] - carrier[k]);
    }
    Kernels::onePoleLowPass(envelope, static_cast<float*>(audioOut.base), n, lpfCoefficient_, lpfState_);
    return n;
}

void AMDemodulator::reset() {
    dcState_ = 0.0f;
    lpfState_ = 0.0f;
    agc_.reset();
}

} // namespace corvane::engine
