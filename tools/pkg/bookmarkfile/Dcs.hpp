#pragma once

#include <array>
#include <cstdint>

namespace corvane::tools::bookmarks::dcs {

// The 104 standard DCS codes as numbers (their octal digits are the code), sorted.
extern const std::array<uint16_t, 104> Codes;

bool IsCode(unsigned code);

} // namespace corvane::tools::bookmarks::dcs
