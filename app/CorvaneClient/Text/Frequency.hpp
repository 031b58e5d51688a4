#pragma once

#include <cstdint>
#include <string>

namespace corvane::app {

struct Frequency {
    // A width for people: "500 Hz", "12.5 kHz", "1.2 MHz" (printf's %g, whatever the locale).
    static std::string width(uint32_t hz);
    // Megahertz to four decimals without trailing zeros or point: "145", "145.525".
    static std::string mhz(uint64_t hz);
};

} // namespace corvane::app
