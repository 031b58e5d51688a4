#pragma once

#include <cstdint>
#include <vector>

namespace corvane::tools {

struct SquelchOpening {
    uint64_t OpenSample = 0; // capture samples
    uint64_t CloseSample = 0;
};

// One over: the openings First to Last (from 1) joined, widened by pre-roll and hang.
struct OverSpan {
    uint64_t Start = 0;
    uint64_t End = 0;
    int First = 0;
    int Last = 0;
    bool operator==(const OverSpan&) const = default;
};

// Openings grouped into overs, all in capture samples. Sums saturate, so a damaged manifest's sample
// near the top of the range cannot wrap an over round to its start.
std::vector<OverSpan> Segments(const std::vector<SquelchOpening>& openings, uint64_t partStart,
                               uint64_t partEnd, uint64_t preRoll, uint64_t hang);

} // namespace corvane::tools
