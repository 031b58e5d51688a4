/*
 * Converts a sample index to nanoseconds of wall-clock time by scaling index over rate with the
 * drift and adding the anchor's start time, clamping at both the conversion and the addition. The
 * hash feeds the same three fields that equality compares.
 */
#include "EngineCore/CaptureAnchor.hpp"

#include <cmath>
#include <limits>

#include "EngineCore/Hashing.hpp"

namespace corvane::engine {

std::int64_t CaptureAnchor::hostTimeNs(std::uint64_t sampleIndex) const noexcept {
    if (sampleRate == 0)
        return hostTimeNsAtSampleZero;
    // At 2400000 samples/s and 10 ppm, index 4800000 is 2 s, which becomes about 2000020000 ns.
    const double seconds = static_cast<double>(sampleIndex) / static_cast<double>(sampleRate);
    double ns = seconds * 1e9;
    ns = ns * (driftPPM * 1e-6 + 1);
    // Beyond the 64-bit range (centuries into a capture, a tiny rate) the time saturates rather
    // than wrapping.
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    std::int64_t offset;
    // Casting NaN or an out-of-range double to an integer is undefined, so those cases are settled
    // first. The limit is 2^63, as the largest int64_t has no exact double.
    if (std::isnan(ns))
        offset = 0;
    else if (ns >= 9.2233720368547758e18)
        offset = highest;
    else if (ns <= -9.2233720368547758e18)
        offset = lowest;
    else
        offset = static_cast<std::int64_t>(ns);
    std::int64_t result;
    // A sum overflows only when both terms share a sign, so the offset's sign tells which end was
    // passed.
    if (__builtin_add_overflow(hostTimeNsAtSampleZero, offset, &result))
        result = offset > 0 ? highest : lowest;
    return result;
}

} // namespace corvane::engine

std::size_t std::hash<corvane::engine::CaptureAnchor>::operator()(
    const corvane::engine::CaptureAnchor& anchor) const noexcept {
    std::size_t seed = std::hash<std::int64_t>{}(anchor.hostTimeNsAtSampleZero);
    corvane::engine::hashField(seed, anchor.sampleRate);
    corvane::engine::hashField(seed, anchor.driftPPM == 0 ? 0.0 : anchor.driftPPM);
    return seed;
}
