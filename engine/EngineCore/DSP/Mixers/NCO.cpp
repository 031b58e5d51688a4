/*
 * Turns a phase that grows by a fixed step per sample into cosine and sine. fill writes a phase
 * ramp into its own buffer and converts it in one kernel call, while advance moves the phase
 * without output. Both go through advanceChunk in the same pieces, so equal counts leave the same
 * phase.
 */
#include "EngineCore/DSP/Mixers/NCO.hpp"

#include "EngineCore/DSP/Kernels/Kernels.hpp"
#include "EngineCore/Precondition.hpp"

#include <cmath>
#include <numbers>

namespace corvane::engine {

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;
}

NCO::NCO(double rate, double frequencyHz, int64_t maxBlock) : rate_(rate), maxBlock_(maxBlock) {
    precondition(rate > 0.0, "NCO rate must be > 0");
    precondition(maxBlock > 0, "NCO maxBlock must be > 0");
    phases_ = AlignedBuffer<float>(maxBlock);
    retune(frequencyHz);
}

void NCO::retune(double frequencyHz) {
    frequencyHz_ = frequencyHz;
    increment_ = kTwoPi * frequencyHz / rate_;
}

void NCO::reset() {
    phase_ = 0.0;
}

void NCO::advanceChunk(int64_t m) {
    // fmod keeps the sign of its first argument, so a negative frequency can leave a negative
    // remainder, which 2π then lifts back into range.
    phase_ = std::fmod(phase_ + increment_ * static_cast<double>(m), kTwoPi);
    if (phase_ < 0.0) {
        phase_ += kTwoPi;
    }
}

void NCO::fill(float* cosOut, float* sinOut, int64_t count) {
    precondition(count <= maxBlock_, "NCO fill count exceeds maxBlock");
    if (count <= 0) {
        return;
    }
    float* phases = phases_.data();
    // The ramp runs in double and stays wrapped into [0, 2π): a float ramp gains one rounding
    // step per sample at the size of the phase, about 1e-3 rad after 255 steps near Nyquist.
    for (int64_t k = 0; k < count; k += chunk) {
        const int64_t m = count - k < chunk ? count - k : chunk;
        double running = phase_;
        for (int64_t i = 0; i < m; ++i) {
            phases[k + i] = static_cast<float>(running);
            running += increment_;
            // One correction per step is enough only while the step is smaller than 2π, that is,
            // while the frequency stays below the rate in size.
            running = running >= kTwoPi ? running - kTwoPi : running;
            running = running < 0.0 ? running + kTwoPi : running;
        }
        advanceChunk(m);
    }
    Kernels::sincos(phases, sinOut, cosOut, count);
}

void NCO::advance(int64_t count) {
    for (int64_t k = 0; k < count; k += chunk) {
        advanceChunk(count - k < chunk ? count - k : chunk);
    }
}

} // namespace corvane::engine
