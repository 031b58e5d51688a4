/*
 * Collects the bands that no tunable range touches and words a caption for them. make filters the
 * rows first, then compares the kept bands with the lowest and highest edges of all ranges to
 * choose the side.
 */
#include "CorvaneClient/Plan/OutOfRangeFold.hpp"

#include <algorithm>

namespace corvane::app {

std::optional<OutOfRangeFold>
OutOfRangeFold::make(const std::vector<Band>& rows,
                     const google::protobuf::RepeatedPtrField<corvane::v1::FrequencyRange>& ranges) {
    if (ranges.empty()) {
        return std::nullopt;
    }
    OutOfRangeFold fold;
    for (const Band& row : rows) {
        const bool reached = std::any_of(ranges.begin(), ranges.end(), [&](const corvane::v1::FrequencyRange& r) {
            // Both ends are inclusive, so a band sharing a single edge frequency with a range
            // counts as reached.
            return row.maxHz >= r.min_hz() && r.max_hz() >= row.minHz;
        });
        if (!reached) {
            fold.bands.push_back(row);
        }
    }
    if (fold.bands.empty()) {
        return std::nullopt;
    }
    uint64_t low = ranges.begin()->min_hz();
    uint64_t high = ranges.begin()->max_hz();
    for (const auto& r : ranges) {
        low = std::min<uint64_t>(low, r.min_hz());
        high = std::max<uint64_t>(high, r.max_hz());
    }
    const auto& kept = fold.bands;
    const char* side = "outside";
    // A band in a gap between ranges, or a mix of bands below and above, fails both tests and
    // keeps "outside".
    if (std::all_of(kept.begin(), kept.end(), [&](const Band& b) { return b.maxHz < low; })) {
        side = "below";
    } else if (std::all_of(kept.begin(), kept.end(), [&](const Band& b) { return b.minHz > high; })) {
        side = "above";
    }
    fold.side = std::string(side) + " what this radio tunes";
    fold.words = std::to_string(kept.size()) + (kept.size() == 1 ? " band" : " bands") + " out of range";
    return fold;
}

} // namespace corvane::app
