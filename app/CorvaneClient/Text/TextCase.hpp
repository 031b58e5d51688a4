// How the app compares and writes text: case, canonical form, fixed-point numbers, widths, CSV, mode
// names and log lines. Uses no other room.
#pragma once

#include <string>
#include <string_view>

namespace corvane::app {

// Unicode case mapping code point by code point (utf8proc), so that the same text compares the same
// in every locale. Bytes that are not UTF-8 are kept as they are.
std::string upperCased(std::string_view text);
std::string lowerCased(std::string_view text);

} // namespace corvane::app
