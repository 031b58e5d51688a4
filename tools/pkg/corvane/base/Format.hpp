#pragma once

#include <string>
#include <string_view>

namespace corvane::tools {

// "%q": double quotes with Go-style escapes; a byte that is not UTF-8 as \xNN, a code point that is
// not printable as \uNNNN (\UNNNNNNNN above the BMP).
std::string Quote(std::string_view text);

// "%g": the shortest digits that read back exactly, in exponent form ("1e+06") when the decimal
// exponent is below -4 or at least 6.
std::string FormatG(double value);

// "%.Ng" through snprintf.
std::string FormatPrecisionG(double value, int precision);

// Surrounding ASCII white space removed.
std::string_view TrimSpace(std::string_view s);
// ASCII letters lowered; every other byte kept.
std::string LowerASCII(std::string_view s);

// "%.Nf" through snprintf.
std::string FormatFixed(double value, int decimals);

} // namespace corvane::tools
