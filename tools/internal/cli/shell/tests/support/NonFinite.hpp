#pragma once

#include <limits>

namespace corvane::tools::cli::testing {

// What a level or reading holds when there is none, and the infinities a bad one may carry.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace corvane::tools::cli::testing
