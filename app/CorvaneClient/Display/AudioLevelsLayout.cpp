/*
 * Places the level bars and their texts by arithmetic alone, with fills and caps going through the
 * same mapping from decibels to points. The labels end with rms and peak, the two slots that the
 * bar positions shift right, so both orders must stay matched.
 */
#include "CorvaneClient/Display/AudioLevelsLayout.hpp"

#include "CorvaneClient/Text/FixedText.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::app {

const std::vector<std::string>& AudioLevelsLayout::labels() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        for (const auto& band : BandLevels(BandLevels::octaveCentresHz, BandLevels::octaveEdge).bands) {
            out.push_back(band.label());
        }
        out.push_back("rms");
        out.push_back("peak");
        return out;
    }();
    return all;
}

double AudioLevelsLayout::y(double db) {
    return (1 - LevelScale::fraction(db)) * track;
}

// With 12 bars, bar 9 starts at 224 and bar 10 at 254, a step of 30 instead of 22. The n >= 2 test
// keeps the unsigned n - 2 from wrapping.
double AudioLevelsLayout::barX(size_t i, size_t n) {
    return 22.0 * static_cast<double>(i) + 22 + 4 + (n >= 2 && i >= n - 2 ? 8 : 0);
}

std::optional<double> AudioLevelsLayout::fillTop(double levelDB) {
    if (!(levelDB > LevelScale::bottomDB)) {
        return std::nullopt;
    }
    return y(levelDB);
}

std::optional<double> AudioLevelsLayout::capTop(double capDB) {
    if (!(capDB > LevelScale::bottomDB)) {
        return std::nullopt;
    }
    // A cap is 1.5 pt high, so stopping its top at 62.5 keeps it inside the 64 pt track.
    return std::min(y(capDB), capLowest);
}

double AudioLevelsLayout::referenceEnd(size_t n) {
    return 22.0 * (static_cast<double>(n) - 1) + 52;
}

std::string AudioLevelsLayout::scaleText(double db) {
    if (!std::isfinite(db)) {
        return "\u2014";
    }
    std::string s = fixedText(db, 0);
    // No negative zero.
    return s == "-0" ? "0" : s;
}

} // namespace corvane::app
