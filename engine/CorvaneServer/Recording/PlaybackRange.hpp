#pragma once

#include <cstdint>

namespace corvane::server {

// A half-open range of frame numbers of one part file: [lower, upper).
struct FrameRange {
    std::uint64_t lower = 0;
    std::uint64_t upper = 0;

    // Both bounds limited to a part of `frames` frames; an inverted range becomes empty at its lower
    // bound, so its count is never negative.
    FrameRange clampedTo(std::uint64_t frames) const noexcept;
    std::uint64_t count() const noexcept { return upper > lower ? upper - lower : 0; }

    friend bool operator==(const FrameRange&, const FrameRange&) noexcept = default;
};

// The stretch of a part a client asked to play: the asked capture samples and the part frames they
// cover.
struct PlaybackRange {
    std::uint64_t startSample = 0; // first asked sample, on the capture's clock
    std::uint64_t endSample = 0;   // end of the asked range, on the capture's clock
    FrameRange frames;

    friend bool operator==(const PlaybackRange&, const PlaybackRange&) noexcept = default;
};

} // namespace corvane::server
