#pragma once

#include <array>
#include <cstdint>

namespace corvane::engine::CTCSS {

// The standard tones in hertz, index 0 to 37.
inline constexpr std::array<double, 38> tones = {
    67.0,  69.3,  71.9,  74.4,  77.0,  79.7,  82.5,  85.4,  88.5,  91.5,  94.8,  97.4,  100.0,
    103.5, 107.2, 110.9, 114.8, 118.8, 123.0, 127.3, 131.8, 136.5, 141.3, 146.2, 151.4, 156.7,
    162.2, 167.9, 173.8, 179.9, 186.2, 192.8, 203.5, 210.7, 218.1, 225.7, 233.6, 241.8};

inline constexpr double minDeviationHz = 200;
inline constexpr double maxDeviationHz = 1500;

// Distance in hertz from tone `index` to its nearest neighbour in the table; 10 when not finite.
double neighbourGap(std::int64_t index);
// Matching tolerance of a standard tone in hertz; 1 % of a frequency that is not in the table.
double tolerance(double standardHz);

} // namespace corvane::engine::CTCSS
