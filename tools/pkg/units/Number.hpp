#pragma once

#include "pkg/corvane/base/Format.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::tools::units {

using tools::LowerASCII;
using tools::TrimSpace;

// A finite number in the standard floating-point text form (optional sign, digits with an optional
// point, optional exponent), surrounding white space allowed; never the locale's form.
std::optional<double> parseNumber(std::string_view text);

// The trimmed text with the first unit (compared in lower case) that ends it dropped, trimmed again.
std::string trimUnit(std::string_view text, std::initializer_list<std::string_view> units);

// Halves away from zero.
double roundHalfAway(double v);

} // namespace corvane::tools::units
