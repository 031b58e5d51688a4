/*
 * Adds up a tone-modulated frequency as a running phase and emits one complex sample per step.
 */
#include "FMToneBlock.hpp"

#include <cmath>
#include <cstddef>
#include <numbers>

namespace corvane::bench {

std::vector<std::complex<float>> fmToneBlock(std::uint64_t rate, std::int64_t offsetHz, std::int64_t count) {
    std::vector<std::complex<float>> x(static_cast<std::size_t>(count));
    double phase = 0.0;
    for (std::int64_t k = 0; k < count; ++k) {
        const double t = static_cast<double>(k) / rate;
        // Summing keeps the phase continuous as the frequency swings; at rate 240000 and offset 0
        // the largest step is about 0.065 rad.
        phase += 2.0 * std::numbers::pi *
                 (offsetHz + 2500.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * t)) / rate;
        x[static_cast<std::size_t>(k)] = std::polar(0.7f, static_cast<float>(phase));
    }
    return x;
}

} // namespace corvane::bench
