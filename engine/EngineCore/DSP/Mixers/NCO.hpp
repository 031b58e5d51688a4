#pragma once

#include "EngineCore/DSP/Kernels/AlignedBuffer.hpp"

#include <cstdint>

namespace corvane::engine {

// Numerically controlled oscillator: blocks of e^{jφ[n]} as separate cosine and sine buffers, with
// φ advancing by 2π · frequencyHz / rate per sample and continuous from block to block. The phase
// ramp is re-anchored on the double-precision master phase every `chunk` samples.
class NCO {
public:
    static constexpr int64_t chunk = 256;

    // rate: Hz, > 0; maxBlock: largest fill, > 0 (precondition failures otherwise).
    NCO(double rate, double frequencyHz, int64_t maxBlock);

    // Keeps the phase, so the output stays continuous.
    void retune(double frequencyHz);
    // Phase back to 0; the frequency stays.
    void reset();
    // Writes cos φ and sin φ of the next count samples (count ≤ maxBlock) and advances the phase.
    void fill(float* cosOut, float* sinOut, int64_t count);
    // Advances the phase by count samples exactly as fill would, writing nothing; for callers that
    // rotate with their own phasor seeded from phase() every `chunk` samples.
    void advance(int64_t count);

    double rate() const { return rate_; }
    int64_t maxBlock() const { return maxBlock_; }
    double frequencyHz() const { return frequencyHz_; }
    // Phase of the next sample, in [0, 2π).
    double phase() const { return phase_; }
    // Phase step per sample, radians.
    double increment() const { return increment_; }

private:
    void advanceChunk(int64_t m);

    double rate_;
    int64_t maxBlock_;
    double frequencyHz_ = 0.0;
    double phase_ = 0.0;
    double increment_ = 0.0;
    AlignedBuffer<float> phases_;
};

} // namespace corvane::engine
