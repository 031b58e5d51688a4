#include "EngineCore/DSP/Levels/PowerMeter.hpp"

#include "EngineCore/DSP/Kernels/Kernels.hpp"
#include "EngineCore/Precondition.hpp"

#include <cmath>

namespace corvane::engine {

float PowerMeter::measure(const SampleBuffer& block) {
    precondition(block.format == SampleFormat::cf32, "PowerMeter input must be cf32");
    if (block.count <= 0) {
        return powerDBFS;
    }
    // Σ(I² + Q²) / n = 2 · mean of the 2n squared components (the factor 2 is exact).
    const float mean = 2.0f * Kernels::meanSquare(static_cast<const float*>(block.base), 2 * block.count);
    powerDBFS = mean > 0.0f ? 10.0f * std::log10(mean) : -200.0f;
    return powerDBFS;
}

} // namespace corvane::engine
