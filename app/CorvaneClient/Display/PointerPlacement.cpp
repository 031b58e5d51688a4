/*
 * Places a pointer line and its badge over a chart and reads the loudest level under the mouse
 * from a row of bins.
 */
#include "CorvaneClient/Display/PointerPlacement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::app {

double PointerPlacement::lineX(uint64_t pointerHz, const Columns& columns) {
    const HzRange r = columns.range;
    if (r.upper == r.lower) {
        return 0;
    }
    // Both are converted before subtracting, since unsigned values would wrap for a pointer below
    // the range.
    return columns.width * ((static_cast<double>(pointerHz) - static_cast<double>(r.lower)) /
                            (static_cast<double>(r.upper) - static_cast<double>(r.lower)));
}

ChartPoint PointerPlacement::badgeAt(ChartPoint mouse, double width, double height, double badgeWidth) {
    // With a width of 300 and a badge of 100, a mouse at 250 gives 200, not 262. A chart smaller
    // than the badge pins it to 0.
    return {std::min(std::max(mouse.x + badgeRight, 0.0), std::max(width - badgeWidth, 0.0)),
            std::min(std::max(mouse.y + badgeBelow, 0.0), std::max(height - badgeHeight, 0.0))};
}

float PointerPlacement::level(ChartPoint mouse, const Columns& columns, const std::vector<float>& row) {
    constexpr float none = -std::numeric_limits<float>::infinity();
    if (!std::isfinite(columns.width) || columns.width < 1 || !std::isfinite(mouse.x)) {
        return none;
    }
    const auto n = static_cast<int64_t>(std::floor(columns.width));
    // Clamped before the cast, as a huge x would not fit the integer.
    const auto c = static_cast<int64_t>(std::floor(std::clamp(mouse.x, -1.0, static_cast<double>(n))));
    const int64_t column = c > 0 ? std::min(n - 1, c) : 0;
    const BinRange bins = columns.binRange(column);
    float best = none;
    bool found = false;
    for (int64_t i = bins.first; i <= bins.last; ++i) {
        // Bins outside the row and NaN levels are skipped.
        if (i < 0 || i >= static_cast<int64_t>(row.size()) || std::isnan(row[static_cast<size_t>(i)])) {
            continue;
        }
        best = found ? std::max(best, row[static_cast<size_t>(i)]) : row[static_cast<size_t>(i)];
        found = true;
    }
    return best;
}

} // namespace corvane::app
