#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace corvane::engine {

// A driver feature's value: flag, integer, number or text. The variant's == keeps 1, 1.0 and true apart.
using FeatureValue = std::variant<bool, std::int64_t, double, std::string>;

// Feature key ("ppm_correction", "bias_tee", "rtl_agc", "direct_sampling" ...) to value.
using FeatureMap = std::map<std::string, FeatureValue>;

} // namespace corvane::engine
