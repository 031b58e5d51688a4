/*
 * Follows the block level with an envelope and derives the gain that brings it to target.
 */
#include "EngineCore/DSP/Demodulators/EnvelopeAGC.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::engine {

void EnvelopeAGC::configure(double rate, double releaseCutoffHz) {
    releaseCoefficient =
        rate > 0.0 && releaseCutoffHz > 0.0
            ? static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * releaseCutoffHz / rate))
            : 1.0f;
    envelope = 0.0f;
}

float EnvelopeAGC::gain(float level, int64_t count) {
    if (level > envelope) {
        envelope += 0.5f * (level - envelope);
    } else {
        // Longer blocks release further; the cap at 1 stops the envelope from overshooting level.
        const float step = std::min(releaseCoefficient * static_cast<float>(count), 1.0f);
        envelope += step * (level - envelope);
    }
    // The threshold keeps near silence at gain 1 and avoids dividing by zero.
    return envelope > 0.0001f ? std::min(maxGain, target / envelope) : 1.0f;
}

} // namespace corvane::engine
