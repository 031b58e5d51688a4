#pragma once

#include <QPointF>
#include <QRectF>

#include <optional>

namespace corvane::app {

// The splash's phases, in order.
enum class SplashPhase { before, shown, leaving, done };

// Where the splash's mark must go to cover the toolbar's: an offset (y grows down, as in Qt's window
// coordinates) and a scale about the mark's centre.
struct SplashFlight {
    QPointF offset;
    double scale = 1;

    // From the splash mark's frame to the toolbar mark's, both in window coordinates; none when
    // either is missing or has no width.
    static std::optional<SplashFlight> make(const std::optional<QRectF>& from, const std::optional<QRectF>& to);

    friend bool operator==(const SplashFlight&, const SplashFlight&) = default;
};

} // namespace corvane::app
