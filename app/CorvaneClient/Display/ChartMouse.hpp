#pragma once

#include "CorvaneClient/Plan/Bands.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace corvane::app {

// A point in a chart, in its logical pixels from the top-left corner, y downwards.
struct ChartPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};

// One wheel or trackpad event as the chart's toolkit delivers it.
struct ChartScroll {
    double deltaY = 0; // pixels when precise, else wheel lines
    bool precise = false;
    bool began = false;    // the first event of a new scroll gesture
    bool momentum = false; // the scroll goes on by itself after the fingers lifted
};

// The mouse state of one chart: a press, drags, a release and scroll events become four intents,
// pointer, click, drag (with an ended flag) and scroll by an amount, handed to callbacks. A missing
// callback is skipped.
class ChartMouse {
public:
    enum class Cursor { crosshair, resize };

    // Only the horizontal distance from the press starts a drag.
    static constexpr double dragThreshold = 3;
    // A wheel line counts as this much, and scrolls are reported once their sum reaches it.
    static constexpr double scrollStep = 20;

    std::function<void(std::optional<ChartPoint>)> onPointer;
    std::function<void(ChartPoint)> onClick;
    std::function<void(ChartPoint, bool)> onDrag;
    std::function<void(double)> onScroll;
    std::optional<ChartPoint> downAt;
    bool dragged = false;
    double scrolled = 0;
    Cursor cursor = Cursor::crosshair;

    void moved(std::optional<ChartPoint> p);
    void down(ChartPoint p);
    void drag(ChartPoint p);
    void up(ChartPoint p);
    void scroll(const ChartScroll& event);

    // Where a scroll by `amount` tunes from displayHz: the band's fine step (1 kHz without a band),
    // up for a positive amount, else down but never below 0 Hz.
    static uint64_t scrollTarget(uint64_t displayHz, const Band* band, double amount);
};

} // namespace corvane::app
