#pragma once

#include <cstdint>
#include <string>

namespace corvane::app {

struct Frequency {
    // A width for people: "500 Hz", "12.5 kHz", "1.2 MHz" (printf's %g, whatever the locale).
    static std::string width(uint32_t hz);
    // A frequency in MHz to 100 Hz without a unit, trailing zeros and point dropped: "145.5", "100".
    static std::string mhz(uint64_t hz);
};

} // namespace corvane::app
