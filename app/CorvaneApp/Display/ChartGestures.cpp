/*
 * Converts between chart positions and frequencies through Columns, and wires a ChartMouse to the
 * session. The pointer callback stores a frequency in the session, and badge later reads it back
 * together with the mouse point. Both ways of building Columns first rule out a missing capture or
 * range and a zero sample rate.
 */
#include "Display/ChartGestures.hpp"

#include "CorvaneClient/Display/PointerPlacement.hpp"
#include "Session/AppSession.hpp"

namespace corvane::app {

std::optional<Columns> ChartGestures::columns(const AppSession& session, double width) {
    const auto capture = session.capture();
    const auto range = session.visibleRange();
    if (!capture || !range || capture->sample_rate() == 0) {
        return std::nullopt;
    }
    return Columns{*range, capture->center_hz(), capture->sample_rate(), bins, width};
}

std::optional<std::pair<double, double>> ChartGestures::tunedBand(const AppSession& session,
                                                                  const Columns& columns) {
    const auto tuned = session.tunedHz();
    const auto channel = session.channel();
    if (!tuned || !channel) {
        return std::nullopt;
    }
    // With a bandwidth of 10000 and a tuned 3000, half is 5000, so the band runs from 0 to 8000
    // Hz. The test comes before the subtraction because the values are unsigned.
    const uint64_t half = channel->bandwidth_hz() / 2;
    const uint64_t low = *tuned > half ? *tuned - half : 0;
    return std::pair{columns.x(static_cast<double>(low)), columns.x(static_cast<double>(*tuned) + half)};
}

std::optional<PointerBadge> ChartGestures::badge(const AppSession& session, const std::optional<ChartPoint>& mouse,
                                                 double width) {
    const auto hz = session.fields().pointerHz;
    const auto capture = session.capture();
    const auto range = session.visibleRange();
    if (!hz || !mouse || !capture || !range || capture->sample_rate() == 0) {
        return std::nullopt;
    }
    const auto& row = session.fields().spectrum->latest;
    // The bin count is the row's own length, not bins, so that the columns match the row level
    // reads.
    const Columns cols{*range, capture->center_hz(), capture->sample_rate(), static_cast<int64_t>(row.size()), width};
    const float level = PointerPlacement::level(*mouse, cols, row);
    return PointerBadge{*mouse, QString::fromStdString(session.pointerWords(*hz, level))};
}

void ChartGestures::attach(ChartMouse& mouse, AppSession& session,
                           std::function<std::optional<Columns>()> columns,
                           std::function<void(std::optional<ChartPoint>)> pointer) {
    // The callbacks hold session by reference, so it must outlive their use; columns and pointer
    // are copied in. Calling columns at each event picks up the current range and width.
    mouse.onPointer = [&session, columns, pointer](std::optional<ChartPoint> p) {
        if (pointer) {
            pointer(p);
        }
        // A pointer that has left, or a chart without columns, clears pointerHz instead of keeping
        // the last frequency.
        const auto cols = p ? columns() : std::nullopt;
        session.setPointerHz(cols ? std::optional(cols->hz(p->x)) : std::nullopt);
    };
    mouse.onClick = [&session, columns](ChartPoint p) {
        if (const auto cols = columns()) {
            session.tune(cols->hz(p.x), false);
        }
    };
    mouse.onDrag = [&session, columns](ChartPoint p, bool ended) {
        if (const auto cols = columns()) {
            session.chartDrag(cols->hz(p.x), ended);
        }
    };
    // Scrolling starts from displayHz and not from the mouse position, so it needs no columns.
    // Without a band, scrollTarget gets null.
    mouse.onScroll = [&session](double amount) {
        const auto hz = session.displayHz();
        if (!hz) {
            return;
        }
        const auto band = session.band();
        session.tune(ChartMouse::scrollTarget(*hz, band ? &*band : nullptr, amount), false);
    };
}

} // namespace corvane::app
