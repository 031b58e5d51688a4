/*
 * Turns sample positions into wall times. RecordWallTime picks the anchor that applies to a
 * decoded record and leaves the arithmetic to AnchorWallTime, which counts from sample 0 at the
 * anchor's host time.
 */
#include "pkg/corvane/WallTime.hpp"

namespace corvane::tools {

std::optional<WallTime> AnchorWallTime(const v1::CaptureAnchor* anchor, uint64_t sampleIndex) {
    if (anchor == nullptr || anchor->sample_rate() == 0) {
        return std::nullopt;
    }
    // At rate 48000, sample 96000 gives 2 s; a drift of 50 ppm stretches that to about 2.0001 s.
    // The zero-rate test above keeps this division defined.
    double elapsed = static_cast<double>(sampleIndex) / static_cast<double>(anchor->sample_rate());
    if (anchor->drift_ppm() != 0) {
        elapsed *= 1 + anchor->drift_ppm() / 1'000'000.0;
    }
    const auto ns = std::chrono::nanoseconds(anchor->host_time_ns()) +
                    std::chrono::nanoseconds(static_cast<int64_t>(elapsed * 1e9));
    return WallTime(std::chrono::duration_cast<WallTime::duration>(ns));
}

std::optional<WallTime> RecordWallTime(const v1::DecodeRecord& record,
                                       const google::protobuf::RepeatedPtrField<v1::RecordAnchor>& anchors) {
    // An empty capture id must stop here, or it would match anchors that carry no id either.
    if (!record.has_time() || record.time().capture_id().empty()) {
        return std::nullopt;
    }
    const v1::RecordAnchor* chosen = nullptr;
    for (const auto& a : anchors) {
        if (a.anchor().capture_id() != record.time().capture_id() ||
            a.from_sample() > record.time().sample_index()) {
            continue;
        }
        // The list need not be sorted. With from_sample 0, 1000 and 1000, a record at 1500 takes
        // the last entry and one at 999 takes the first.
        if (chosen == nullptr || a.from_sample() >= chosen->from_sample()) {
            chosen = &a;
        }
    }
    if (chosen == nullptr) {
        return std::nullopt;
    }
    return AnchorWallTime(chosen->has_anchor() ? &chosen->anchor() : nullptr, record.time().sample_index());
}

} // namespace corvane::tools
