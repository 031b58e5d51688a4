#pragma once

#include "internal/ui/Style.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// One ramp glyph per value, each coloured by its own level.
std::string levelSparkline(const ui::Style& style, const std::vector<double>& fracs);
// The middle of a sorted copy (the upper middle for an even count); NaN for an empty row.
double medianDb(const std::vector<double>& row);
// "45 s", "2 min", "2 min 5 s", to the nearest second.
std::string forPhrase(std::chrono::duration<double> d);

} // namespace corvane::tools::cli
