/*
 * Designs low-pass filters in two steps: a tap count is derived from the wanted transition width,
 * then a windowed sinc of that length is computed in double, normalised and rounded to float.
 * Nothing is kept between calls.
 */
#include "EngineCore/DSP/Filters/FIRDesign.hpp"

#include "EngineCore/Precondition.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::engine::FIRDesign {

int64_t tapCount(double rate, double transitionHz, int64_t maxTaps) {
    // Written as negations so that NaN takes this branch too.
    if (!(rate > 0.0) || !(transitionHz > 0.0)) {
        return maxTaps;
    }
    const double raw = std::ceil(4.0 * rate / transitionHz);
    // Also stops infinity, whose conversion to an integer would be undefined.
    precondition(raw < 9.2e18, "FIR tap count does not fit 64 bits");
    // Makes an even count odd: 240000 S/s with a 4800 Hz transition gives 200, then 201. The cap
    // below must be odd itself, since lowPass rejects even counts.
    int64_t n = static_cast<int64_t>(raw) | 1;
    n = std::min(n, maxTaps);
    return n < 4 ? 3 : n;
}

std::vector<float> lowPass(double cutoffHz, double rate, int64_t taps) {
    precondition(taps > 0 && taps % 2 == 1, "FIR tap count must be positive and odd");
    constexpr double pi = std::numbers::pi;
    double fc = cutoffHz / rate;
    // Negative and NaN ratios both become 0.
    if (!(fc > 0.0)) {
        fc = 0.0;
    }
    fc = std::min(fc, 0.5);

    // Each pair is computed once and mirrored, so the filter is exactly symmetric.
    const auto n = static_cast<std::size_t>(taps);
    const std::size_t centre = n / 2;
    const double span = static_cast<double>(taps - 1);
    std::vector<double> h(n);
    for (std::size_t i = 0; i <= centre; ++i) {
        const double m = static_cast<double>(i) - static_cast<double>(centre);
        // At the centre the sinc would be 0 / 0, so its limit 2 · fc is used.
        double v = m == 0.0 ? 2.0 * fc : std::sin(2.0 * pi * fc * m) / (pi * m);
        // A single tap has a span of 0, so the window position could not be computed.
        if (taps > 1) {
            const double x = static_cast<double>(i) / span;
            v *= 0.42 - 0.5 * std::cos(2.0 * pi * x) + 0.08 * std::cos(4.0 * pi * x);
        }
        h[i] = v;
        h[n - 1 - i] = v;
    }
    double sum = 0.0;
    for (double v : h) {
        sum += v;
    }
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        // With a cutoff of 0 each coefficient is 0 and so is the sum; the test keeps the division
        // from producing NaN.
        out[i] = static_cast<float>(sum != 0.0 ? h[i] / sum : h[i]);
    }
    return out;
}

std::vector<float> lowPassWithTransition(double cutoffHz, double rate, double transitionHz, int64_t maxTaps) {
    return lowPass(cutoffHz, rate, tapCount(rate, transitionHz, maxTaps));
}

} // namespace corvane::engine::FIRDesign
