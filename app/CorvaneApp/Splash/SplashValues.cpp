/*
 * Turns a splash phase into the numbers it is drawn with. of() gives the values a phase ends on,
 * and between() blends two such sets for the frames in the middle.
 */
#include "Splash/SplashValues.hpp"

namespace corvane::app {

SplashValues SplashValues::of(SplashPhase phase, const std::optional<SplashFlight>& flight, bool reduceMotion,
                              double diagonal) {
    SplashValues v;
    switch (phase) {
    case SplashPhase::before:
    case SplashPhase::done:
        return v;
    case SplashPhase::shown:
        v.ringOpacity = 1;
        v.markOpacity = 1;
        v.word = 1;
        v.tagline = 1;
        return v;
    case SplashPhase::leaving:
        break;
    }
    if (reduceMotion) {
        // Everything stays as shown but the ring and the band; the whole splash fades.
        v.overall = 0;
        v.strip = 1;
        v.markOpacity = 1;
        v.word = 1;
        v.tagline = 1;
        return v;
    }
    v.sweep = 1;
    v.ground = 0;
    v.strip = 1;
    v.ringRadius = diagonal / 2;
    v.ringWidth = 0;
    // Without a flight the mark has nowhere to go and keeps its default values.
    if (flight) {
        // Divided by the scale so that the line ends 1.2 wide once scaled: at 0.25 it is 4.8, and
        // 4.8 × 0.25 = 1.2.
        v.markLineWidth = 1.2 / flight->scale;
        v.markScale = flight->scale;
        v.markOffset = flight->offset;
        v.markOpacity = 1;
    }
    return v;
}

SplashValues SplashValues::between(const SplashValues& a, const SplashValues& b, double t) {
    // t is not clamped: 0 gives a, 1 gives b, and values outside that range overshoot.
    const auto mix = [t](double x, double y) { return x + (y - x) * t; };
    // A field not mixed below would stay at its default throughout the animation.
    SplashValues v;
    v.overall = mix(a.overall, b.overall);
    v.sweep = mix(a.sweep, b.sweep);
    v.ground = mix(a.ground, b.ground);
    v.strip = mix(a.strip, b.strip);
    v.ringRadius = mix(a.ringRadius, b.ringRadius);
    v.ringWidth = mix(a.ringWidth, b.ringWidth);
    v.ringOpacity = mix(a.ringOpacity, b.ringOpacity);
    v.markLineWidth = mix(a.markLineWidth, b.markLineWidth);
    v.markScale = mix(a.markScale, b.markScale);
    v.markOffset = QPointF(mix(a.markOffset.x(), b.markOffset.x()), mix(a.markOffset.y(), b.markOffset.y()));
    v.markOpacity = mix(a.markOpacity, b.markOpacity);
    v.word = mix(a.word, b.word);
    v.tagline = mix(a.tagline, b.tagline);
    return v;
}

} // namespace corvane::app
