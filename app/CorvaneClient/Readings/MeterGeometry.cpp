/*
 * Turns a meter's values into points on a track w points wide: position maps one value, and layout
 * applies it to the fill, the ticks and the needle, leaving out what is not finite.
 */
#include "CorvaneClient/Readings/MeterGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::app {

double MeterGeometry::position(double value, double lower, double upper, double w) {
    const double span = upper - lower;
    // Negated so that a NaN span ends here too.
    if (!(span > 0)) {
        return 0;
    }
    const double t = (value - lower) / span;
    if (std::isnan(t)) {
        return 0;
    }
    return w * std::clamp(t, 0.0, 1.0);
}

MeterGeometry::Layout MeterGeometry::layout(const MeterSpec& spec, double w) {
    Layout out;
    const double a = std::isfinite(spec.level) ? position(spec.level, spec.lower, spec.upper, w) : 0;
    switch (spec.fill.kind) {
    case MeterFill::Kind::none:
        break;
    case MeterFill::Kind::ramp:
        out.fill = a;
        break;
    case MeterFill::Kind::neutral: {
        const double p = spec.fill.cautionAbove ? position(*spec.fill.cautionAbove, spec.lower, spec.upper, w) : w;
        out.fill = a;
        // On a scale from 0 to 10 that is 100 points wide, with caution above 8, level 9 gives
        // fill 90 and plain 80; level 5 gives 50 for both.
        out.plain = std::min(p, a);
        break;
    }
    }
    out.ticks.reserve(spec.ticks.size());
    for (double t : spec.ticks) {
        if (std::isfinite(t)) {
            // Centred on its value, then kept on the track: at the upper bound of a 100-point
            // track the left edge is 99, not 99.5.
            out.ticks.push_back(
                std::min(std::max(position(t, spec.lower, spec.upper, w) - tickWidth / 2, 0.0), std::max(w - tickWidth, 0.0)));
        }
    }
    if (std::isfinite(spec.needle)) {
        out.needle = std::min(std::max(position(spec.needle, spec.lower, spec.upper, w) - needleWidth / 2, 0.0),
                              std::max(w - needleWidth, 0.0));
    }
    return out;
}

} // namespace corvane::app
