#pragma once

#include <string>

namespace corvane::app {

// The squelch track's fixed scale, -120 dBFS at the left edge to 0 dBFS at the right.
struct SquelchScale {
    static constexpr double floorDB = -120;

    // Where a level sits on a track `width` wide; a NaN at the left edge.
    static double x(double dbfs, double width);
    // The level under the pointer, unrounded; a track 1 wide or less takes x itself as the fraction.
    static double dbAt(double pointerX, double width);
    // "marker -57 dBFS", "squelch off" for NaN; a level that rounds to zero shows no sign.
    static std::string markerWords(double squelchDB);
};

} // namespace corvane::app
