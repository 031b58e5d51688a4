#pragma once

#include "pkg/bandplan/Band.hpp"
#include "pkg/corvane/base/Result.hpp"
#include "pkg/units/Frequency.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::tools::cli {

// The shortest fixed-form decimal that reads back as v (146.52, not 146.520000).
std::string shortestDecimal(double v);
// The band a --band flag names; none for an empty value; a refusal is a usage error.
Result<std::optional<bandplan::Band>> bandFlag(const std::string& value);
// Why the radio cannot tune hz, as typed: the kHz reading it may have meant, or its edges.
std::string frequencyHint(const std::string& input, uint64_t hz, const units::FrequencyRanges& ranges);

struct FrequencyRange {
    uint64_t low = 0;
    uint64_t high = 0;
};
// "144M..148M".
Result<FrequencyRange> parseRange(const std::string& text);

} // namespace corvane::tools::cli
