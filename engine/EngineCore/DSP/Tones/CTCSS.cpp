/*
 * Derives how far a measured frequency may lie from a standard tone, using the spacing of the
 * ascending tone table.
 */
#include "EngineCore/DSP/Tones/CTCSS.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::engine::CTCSS {

double neighbourGap(std::int64_t index) {
    const auto n = static_cast<std::int64_t>(tones.size());
    if (index < 0 || index >= n)
        return 10.0;
    double gap = std::numeric_limits<double>::infinity();
    if (index > 0)
        gap = std::min(gap, tones[index] - tones[index - 1]);
    if (index + 1 < n)
        gap = std::min(gap, tones[index + 1] - tones[index]);
    return std::isfinite(gap) ? gap : 10.0;
}

double tolerance(double standardHz) {
    for (std::size_t k = 0; k < tones.size(); ++k) {
        if (tones[k] != standardHz)
            continue;
        const double gap = neighbourGap(static_cast<std::int64_t>(k));
        // Staying under half the gap keeps neighbouring tones' ranges apart. At 100.0 Hz the gap
        // is 2.6, so 1.00 is taken over 1.04.
        return std::min(0.01 * standardHz, std::isfinite(gap) ? 0.4 * gap : 4.0);
    }
    return 0.01 * standardHz;
}

} // namespace corvane::engine::CTCSS
