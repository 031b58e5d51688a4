// Power, converter drive and the squelch gate: what measures a level. Uses Kernels/ only.
#pragma once

#include "EngineCore/SampleBuffer.hpp"

#include <limits>

namespace corvane::engine {

// Mean power of a channel's complex baseband block in dBFS (full scale |x| = 1).
struct PowerMeter {
    // Level of the last non-empty block; NaN until the first one.
    float powerDBFS = std::numeric_limits<float>::quiet_NaN();

    // block: cf32 (precondition failure otherwise). Returns the new level, −200 for silence; an
    // empty block returns the stored level unchanged.
    float measure(const SampleBuffer& block);
    void reset() { powerDBFS = std::numeric_limits<float>::quiet_NaN(); }
};

} // namespace corvane::engine
