#pragma once

#include <cstdint>
#include <string>

namespace corvane::server {

// A frequency for status details: "1.000 GHz", "162.550 MHz", "1.500 kHz", "999 Hz".
std::string fmtMHz(std::uint64_t hz);

} // namespace corvane::server
