#pragma once

#include <optional>
#include <vector>

namespace corvane::app {

// How a meter track fills up to its level.
struct MeterFill {
    enum class Kind { neutral, none, ramp };
    Kind kind = Kind::none;
    // neutral only: caution colour from this value up to the level, in the track's unit.
    std::optional<double> cautionAbove;

    static MeterFill neutral(std::optional<double> cautionAbove) { return {Kind::neutral, cautionAbove}; }
    static MeterFill none() { return {Kind::none, std::nullopt}; }
    static MeterFill ramp() { return {Kind::ramp, std::nullopt}; }
    bool operator==(const MeterFill&) const = default;
};

// A thin gauge: a scale, a fill up to a level, tick marks and a needle, all in the caller's unit.
// A level or needle that is not finite is not drawn; ticks that are not finite are skipped.
struct MeterSpec {
    double lower = 0;
    double upper = 1;
    MeterFill fill;
    double level = 0;
    std::vector<double> ticks;
    double needle = 0;
};

// Where the parts of a meter track stand on a track w points wide (10 high; a 6-point bar in the
// middle). Positions are from the left end.
struct MeterGeometry {
    static constexpr double height = 10;
    static constexpr double barHeight = 6;
    static constexpr double tickWidth = 1;
    static constexpr double needleWidth = 3;

    // w × clamp((v − lower) / (upper − lower), 0, 1); 0 on a range of one value. A NaN lands at 0.
    static double position(double value, double lower, double upper, double w);

    struct Layout {
        // The fill's width (0 for none and for a level that is not finite).
        double fill = 0;
        // neutral: the part of the fill drawn in the plain ink, the rest up to fill in caution.
        double plain = 0;
        // The left edge of each drawn tick, 1 point wide.
        std::vector<double> ticks;
        // The left edge of the needle, 3 points wide.
        std::optional<double> needle;
        bool operator==(const Layout&) const = default;
    };
    static Layout layout(const MeterSpec& spec, double w);
};

} // namespace corvane::app
