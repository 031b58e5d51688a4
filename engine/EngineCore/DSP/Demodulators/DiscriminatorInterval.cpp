/*
 * Gathers sum, count and extremes over successive blocks, then turns them into one reading in
 * hertz and starts afresh.
 */
#include "EngineCore/DSP/Demodulators/DiscriminatorInterval.hpp"

#include "EngineCore/DSP/Kernels/Kernels.hpp"

#include <algorithm>

namespace corvane::engine {

void DiscriminatorInterval::add(const float* values, int64_t n) {
    if (n <= 0) {
        return;
    }
    // Mean times n restores the block's sum, so long blocks weigh more than short ones.
    sum += static_cast<double>(n) * static_cast<double>(Kernels::mean(values, n));
    count += n;
    high = std::max(high, Kernels::max(values, n));
    low = std::min(low, Kernels::min(values, n));
}

std::optional<DiscriminatorReading> DiscriminatorInterval::take() {
    std::optional<DiscriminatorReading> reading;
    if (count > 0) {
        const double mean = sum / static_cast<double>(count);
        // With mean 0.1, high 0.5 and low -0.2 the spread is 0.4, or 2000 Hz at 5000 per unit.
        const double spread = std::max(static_cast<double>(high) - mean, mean - static_cast<double>(low));
        reading = DiscriminatorReading{mean * hertzPerUnit, hertzPerUnit * spread};
    }
    clear();
    return reading;
}

void DiscriminatorInterval::clear() {
    sum = 0.0;
    count = 0;
    // Infinite starting extremes let the first value replace both.
    high = -std::numeric_limits<float>::infinity();
    low = std::numeric_limits<float>::infinity();
}

} // namespace corvane::engine
