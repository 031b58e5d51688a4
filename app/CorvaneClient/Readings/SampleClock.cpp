/*
 * Places sample indices on the wall clock through a capture's anchor; the overload taking a
 * SampleTime first checks that the time belongs to the anchor, the other one does not.
 */
#include "CorvaneClient/Readings/SampleClock.hpp"

#include "pkg/corvane/WallTime.hpp"

namespace corvane::app {

std::optional<SampleClock::WallTime>
SampleClock::wallTime(const v1::SampleTime& time, const v1::CaptureAnchor& anchor, uint64_t firstSample) {
    // Two empty ids would compare equal, so emptiness is tested first.
    if (time.capture_id().empty() || time.capture_id() != anchor.capture_id() ||
        time.sample_index() < firstSample || anchor.host_time_ns() == 0) {
        return std::nullopt;
    }
    return wallTime(anchor, time.sample_index());
}

std::optional<SampleClock::WallTime> SampleClock::wallTime(const v1::CaptureAnchor& anchor,
                                                           uint64_t sampleIndex) {
    return tools::AnchorWallTime(&anchor, sampleIndex);
}

} // namespace corvane::app
