#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace corvane::link {

// The 26-character Crockford base-32 text of 16 bytes read as one big-endian 128-bit number; the
// first character carries the top 3 bits.
std::string crockfordText(const std::array<std::uint8_t, 16>& bytes);

} // namespace corvane::link
