#include "CorvaneClient/Display/ChartMouse.hpp"

#include <cmath>

namespace corvane::app {

void ChartMouse::moved(std::optional<ChartPoint> p) {
    if (onPointer) {
        onPointer(p);
    }
}

void ChartMouse::down(ChartPoint p) {
    downAt = p;
    dragged = false;
    cursor = Cursor::resize;
}

void ChartMouse::drag(ChartPoint p) {
    if (!downAt || (!dragged && std::abs(p.x - downAt->x) < dragThreshold)) {
        return;
    }
    dragged = true;
    if (onPointer) {
        onPointer(p);
    }
    if (onDrag) {
        onDrag(p, false);
    }
}

void ChartMouse::up(ChartPoint p) {
    // A release without a press the chart saw is still a click.
    if (dragged) {
        if (onDrag) {
            onDrag(p, true);
        }
    } else if (onClick) {
        onClick(p);
    }
    downAt.reset();
    dragged = false;
    cursor = Cursor::crosshair;
}

void ChartMouse::scroll(const ChartScroll& event) {
    // A delta that is not a number would hold the sum at NaN, and no scroll would ever be reported.
    if (event.momentum || !std::isfinite(event.deltaY)) {
        return;
    }
    if (event.began) {
        scrolled = 0;
    }
    scrolled += event.precise ? event.deltaY : event.deltaY * scrollStep;
    if (std::abs(scrolled) >= scrollStep) {
        const double amount = scrolled;
        scrolled = 0;
        if (onScroll) {
            onScroll(amount);
        }
    }
}

uint64_t ChartMouse::scrollTarget(uint64_t displayHz, const Band* band, double amount) {
    const uint64_t step = band ? band->fineStepHz() : 1000;
    if (amount > 0) {
        return displayHz + step;
    }
    return displayHz < step ? 0 : displayHz - step;
}

} // namespace corvane::app
