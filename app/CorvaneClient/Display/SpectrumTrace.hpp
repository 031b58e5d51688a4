#pragma once

#include "CorvaneClient/Display/Columns.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane::app {

// A point of a chart in logical pixels, y downwards.
struct TracePoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const TracePoint&, const TracePoint&) = default;
};

// The spectrum's dB scale: 80 dB from 10 under the reference floor to 70 over it. The reference is
// the held floor, else the median of the newest row.
struct SpectrumScale {
    static constexpr float belowDB = 10;
    static constexpr float aboveDB = 70;

    float referenceDB = 0;
    float bottomDB = 0;
    float topDB = 0;

    static SpectrumScale around(float floorDB, const std::vector<float>& latest);
    // Where a level falls, 0 at the bottom and 1 at the top, clamped.
    float fraction(float levelDB) const;
};

// One trace point per pixel column: the loudest bin under the column, scaled into the chart.
// Writes into `out` (kept between calls, so a repaint allocates nothing); empty when the chart is
// narrower than 2 pixels or the scale has no height.
void buildTrace(std::span<const float> levelsDB, const Columns& columns, double height, const SpectrumScale& scale,
                std::vector<TracePoint>& out);

// The chart's labels: "%.0f" with U+2212 for the minus; "floor −95", "−25 dBFS", "+30".
std::string scaleNumber(double db);
std::string floorLabel(float floorDB);
// The y of the grid's lines: with a known floor the +10, +30, +50 and +70 lines, else the quarters.
std::vector<double> gridRows(bool floorKnown, double height);

} // namespace corvane::app
