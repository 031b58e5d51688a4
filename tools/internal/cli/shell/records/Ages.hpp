#pragma once

#include "pkg/corvane/base/Result.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace corvane::tools::cli {

// An age typed by the user: a decimal number of days ending in "d" ("1.5d" is 36 h), or a duration
// such as 500ms, 30s, 1h30m. Negative values, NaN, infinities and ages beyond int64 nanoseconds are
// refused with "%q is not a duration; try 1h, 30m or 2d".
Result<std::chrono::nanoseconds> parseAge(std::string_view text);

// "now", "%d s", "%d m" or "%d h": whole units, truncated.
std::string ageWord(std::chrono::nanoseconds age);

} // namespace corvane::tools::cli
