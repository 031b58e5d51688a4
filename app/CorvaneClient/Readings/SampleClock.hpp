#pragma once

#include <corvane/v1/common.pb.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace corvane::app {

namespace v1 = corvane::v1;

// Sample indices of a capture to wall-clock times through the capture's anchor.
struct SampleClock {
    using WallTime = std::chrono::system_clock::time_point;

    // Only for a time of the anchor's own capture, at or after firstSample, with a set anchor time.
    static std::optional<WallTime> wallTime(const v1::SampleTime& time, const v1::CaptureAnchor& anchor,
                                            uint64_t firstSample);
    // The anchor's time plus index / rate, scaled by the drift; none at rate 0.
    static std::optional<WallTime> wallTime(const v1::CaptureAnchor& anchor, uint64_t sampleIndex);
};

} // namespace corvane::app
