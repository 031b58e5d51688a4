#pragma once

#include <cstdint>

namespace corvane::engine {

// Block-rate automatic gain control of the AM and SSB demodulators: fast attack, slow release.
struct EnvelopeAGC {
    float target = 0.5f;
    float maxGain = 1000.0f;
    float releaseCoefficient = 1.0f;
    float envelope = 0.0f;

    // releaseCoefficient = 1 − exp(−2π · releaseCutoffHz / rate) when both are positive, else 1.
    void configure(double rate, double releaseCutoffHz = 2.0);
    // Moves the envelope towards level (a block of count samples) and returns the gain.
    float gain(float level, int64_t count);
    void reset() { envelope = 0.0f; }
};

} // namespace corvane::engine
