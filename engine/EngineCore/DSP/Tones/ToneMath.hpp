// Small helpers the tone detectors and their results share.
#pragma once

#include <algorithm>
#include <cmath>

namespace corvane::engine::tone {

// Equal, or both NaN: a field nobody measured compares equal to another one.
inline bool sameOrBothNaN(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Into [0, 1]; NaN reads as 0.
inline double clamp01(double x) {
    return std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
}

} // namespace corvane::engine::tone
