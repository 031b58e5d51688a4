/*
 * Guards the start of a process call: the idle test runs first, then the buffer checks.
 */
#include "EngineCore/DSP/Demodulators/DemodBuffers.hpp"

#include "EngineCore/Precondition.hpp"

namespace corvane::engine {

bool demodulationIdle(bool configured, const SampleBuffer& iq, SampleBuffer* rawOut) {
    // An empty block counts as idle, so its formats and room are not checked.
    if (configured && iq.count > 0) {
        return false;
    }
    if (rawOut != nullptr) {
        rawOut->count = 0;
    }
    return true;
}

int64_t checkDemodulationBuffers(const SampleBuffer& iq, const SampleBuffer& audioOut,
                                 const SampleBuffer* rawOut, int64_t maxBlock, int64_t decimation) {
    precondition(iq.format == SampleFormat::cf32, "demodulator input must be cf32");
    precondition(iq.count <= maxBlock, "demodulator input block exceeds maxBlock");
    // Rounds up, and needs a positive decimation: 10 samples at decimation 4 need (10 + 3) / 4 = 3
    // places.
    const int64_t room = (iq.count + decimation - 1) / decimation;
    precondition(audioOut.format == SampleFormat::f32 && audioOut.count >= room,
                 "demodulator audio output must be f32 with room for the block");
    precondition(rawOut == nullptr || (rawOut->format == SampleFormat::f32 && rawOut->count >= room),
                 "demodulator raw output must be f32 with room for the block");
    return iq.count;
}

} // namespace corvane::engine
