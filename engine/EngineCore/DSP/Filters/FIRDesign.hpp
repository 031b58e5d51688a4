#pragma once

#include <cstdint>
#include <vector>

// Linear-phase low-pass FIR design (windowed sinc, Blackman window, unity gain at 0 Hz).
namespace corvane::engine::FIRDesign {

inline constexpr int64_t maxTaps = 1023;
// Tap limit of the channel selectivity filter.
inline constexpr int64_t maxSelectivityTaps = 2047;

// Odd tap count for a transition band of transitionHz at rate (Hz), at most maxTaps and at least 3;
// maxTaps when either value is not positive.
int64_t tapCount(double rate, double transitionHz, int64_t maxTaps = FIRDesign::maxTaps);

// Exactly `taps` coefficients (positive and odd, precondition failure otherwise), symmetric, summing
// to 1; the cutoff ratio is clamped to [0, 0.5].
std::vector<float> lowPass(double cutoffHz, double rate, int64_t taps);

// lowPass with taps = tapCount(rate, transitionHz, maxTaps). A separate name, because an overload
// of lowPass(double, double, …) would make lowPass(c, r, 481) ambiguous in C++.
std::vector<float> lowPassWithTransition(double cutoffHz, double rate, double transitionHz,
                                         int64_t maxTaps = FIRDesign::maxTaps);

} // namespace corvane::engine::FIRDesign
