#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace corvane::engine {

// Maps a capture's sample indices to wall-clock time (WallClock::nowNs() at sample zero).
struct CaptureAnchor {
    std::int64_t hostTimeNsAtSampleZero = 0;
    std::uint64_t sampleRate = 0;
    double driftPPM = 0;

    // hostTimeNsAtSampleZero + index / rate x 1e9 x (1 + drift x 1e-6), truncated toward zero;
    // results beyond the 64-bit range saturate. A rate of 0 gives hostTimeNsAtSampleZero.
    std::int64_t hostTimeNs(std::uint64_t sampleIndex) const noexcept;

    friend bool operator==(const CaptureAnchor&, const CaptureAnchor&) noexcept = default;
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::CaptureAnchor> {
    // -0 ppm hashes like 0, as they compare equal.
    std::size_t operator()(const corvane::engine::CaptureAnchor& anchor) const noexcept;
};
