#pragma once

#include "CorvaneClient/Readings/LevelMeter.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// The audio levels panel's canvas in points from its top-left corner: the octave bars, then the
// rms and peak bars set 8 pt apart, on a track from 0 dBFS (y 0) to −60 dBFS (y 64).
struct AudioLevelsLayout {
    static constexpr double height = 94;
    static constexpr double track = 64;
    static constexpr double barWidth = 14;
    static constexpr double capHeight = 1.5;
    static constexpr double capLowest = 62.5;
    static constexpr double scaleRight = 18;
    static constexpr double labelTop = 67;
    static constexpr double figureTop = 81;

    // "63" … "16k", then "rms" and "peak".
    static const std::vector<std::string>& labels();
    static double y(double db);
    static double barX(size_t i, size_t n);
    // The fill's top, none when the level is not above −60 dBFS (or not a number).
    static std::optional<double> fillTop(double levelDB);
    static std::optional<double> capTop(double capDB);
    // The −18 dBFS line's right end, 4 pt past the last bar.
    static double referenceEnd(size_t n);
    // The scale mark's text: the whole number, "—" when not finite.
    static std::string scaleText(double db);
};

} // namespace corvane::app
