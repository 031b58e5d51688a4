#pragma once

#include "Splash/SplashFlight.hpp"

#include <optional>

namespace corvane::app {

// What the splash draws in one phase; the main window's animation runs between two of these.
struct SplashValues {
    double overall = 1;     // V
    double sweep = 0;       // P, progress of the ground's wipe
    double ground = 1;      // G
    double strip = 0;       // S, the toolbar band
    double ringRadius = 12.25;
    double ringWidth = 1.5;
    double ringOpacity = 0;
    double markLineWidth = 1.5;
    double markScale = 1;
    QPointF markOffset;
    double markOpacity = 0;
    double word = 0;
    double tagline = 0;

    // diagonal: the window's, with the toolbar's height counted in.
    static SplashValues of(SplashPhase phase, const std::optional<SplashFlight>& flight, bool reduceMotion,
                           double diagonal);
    // The way from a to b at t in 0...1.
    static SplashValues between(const SplashValues& a, const SplashValues& b, double t);

    friend bool operator==(const SplashValues&, const SplashValues&) = default;
};

} // namespace corvane::app
