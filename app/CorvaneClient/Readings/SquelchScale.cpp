/*
 * Maps squelch levels to positions along a linear track and back, holding both directions within
 * -120 to 0 dBFS, and words the marker's level.
 */
#include "CorvaneClient/Readings/SquelchScale.hpp"

#include "CorvaneClient/Text/FixedText.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::app {

double SquelchScale::x(double dbfs, double width) {
    if (std::isnan(dbfs)) {
        return 0;
    }
    return std::clamp((dbfs - floorDB) / -floorDB, 0.0, 1.0) * width;
}

double SquelchScale::dbAt(double pointerX, double width) {
    const double f = width > 1 ? pointerX / width : pointerX;
    // Negated so that a NaN fraction also lands on the left edge, as zero and negative ones do.
    if (!(f > 0)) {
        return floorDB;
    }
    return std::min(f, 1.0) * -floorDB + floorDB;
}

std::string SquelchScale::markerWords(double squelchDB) {
    if (std::isnan(squelchDB)) {
        return "squelch off";
    }
    std::string whole = fixedText(squelchDB, 0);
    if (whole == "-0") {
        whole = "0";
    }
    return "marker " + whole + " dBFS";
}

} // namespace corvane::app
