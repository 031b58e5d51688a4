#pragma once

#include "CorvaneClient/Display/ChartMouse.hpp"
#include "CorvaneClient/Display/Columns.hpp"

#include <optional>
#include <vector>

namespace corvane::app {

// Where the pointer line and badge sit over a chart W × H, and the level under the mouse.
struct PointerPlacement {
    static constexpr double badgeRight = 12;
    static constexpr double badgeBelow = 14;
    static constexpr double badgeHeight = 28;

    // The line's x for the pointer frequency, unclamped; 0 over a range of no width.
    static double lineX(uint64_t pointerHz, const Columns& columns);
    // The badge's top-left corner: beside the mouse, pushed back inside at the right and bottom.
    static ChartPoint badgeAt(ChartPoint mouse, double width, double height, double badgeWidth);
    // The loudest bin under the mouse's column of the row; −∞ without a width, a finite x or a bin.
    static float level(ChartPoint mouse, const Columns& columns, const std::vector<float>& row);
};

} // namespace corvane::app
