#pragma once

#include "CorvaneClient/Display/ChartMouse.hpp"
#include "CorvaneClient/Display/Columns.hpp"
#include "Display/ChartOverlays.hpp"

#include <functional>
#include <optional>
#include <utility>

namespace corvane::app {

class AppSession;

// What the spectrum and the waterfall share about their charts: the columns of the overlays and
// gestures, the tuned band's place, and the session actions of a pointer, click, drag and scroll.
struct ChartGestures {
    // The overlays and gestures map over 2048 bins.
    static constexpr int64_t bins = 2048;

    // None without a held capture, a visible range or a sample rate.
    static std::optional<Columns> columns(const AppSession& session, double width);
    // The tuned channel's passband edges as x positions, unclamped; none without a tuned frequency
    // and a channel. The low edge stops at 0 Hz rather than wrap below it.
    static std::optional<std::pair<double, double>> tunedBand(const AppSession& session,
                                                              const Columns& columns);

    // The badge while the pointer frequency and the mouse point are both there: pointerWords of the
    // frequency and the loudest level of the newest row under the mouse's column.
    static std::optional<PointerBadge> badge(const AppSession& session, const std::optional<ChartPoint>& mouse,
                                             double width);

    // Points mouse's callbacks at the session: pointer sets pointerHz, a click tunes, a drag goes to
    // chartDrag, a scroll steps displayHz. columns gives the chart's columns of the moment; pointer,
    // when set, hears every pointer point first.
    static void attach(ChartMouse& mouse, AppSession& session,
                       std::function<std::optional<Columns>()> columns,
                       std::function<void(std::optional<ChartPoint>)> pointer = {});
};

} // namespace corvane::app
