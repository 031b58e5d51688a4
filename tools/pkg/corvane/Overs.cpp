/*
 * Joins squelch openings into overs in one forward pass, then clips them to the part and drops
 * those left empty. The openings are expected in ascending order, as each is compared only with
 * the over still open.
 */
#include "pkg/corvane/Overs.hpp"

#include <algorithm>
#include <optional>

namespace corvane::tools {

std::vector<OverSpan> Segments(const std::vector<SquelchOpening>& openings, uint64_t partStart,
                               uint64_t partEnd, uint64_t preRoll, uint64_t hang) {
    std::vector<OverSpan> spans;
    std::optional<OverSpan> open;
    int i = 0;
    for (const SquelchOpening& o : openings) {
        ++i;
        const uint64_t close = std::max(o.OpenSample, o.CloseSample);
        const uint64_t end = hang > UINT64_MAX - close ? UINT64_MAX : close + hang;
        // With a hang of 20, an opening at 100 to 200 ends at 220, so one at 205 joins it; one at
        // exactly 220 starts a new over, whose pre-roll stops at 220.
        if (open && o.OpenSample < open->End) {
            open->End = std::max(open->End, end);
            open->Last = i;
            continue;
        }
        if (open) {
            spans.push_back(*open);
        }
        uint64_t floor = partStart;
        if (!spans.empty() && spans.back().End > floor) {
            floor = spans.back().End;
        }
        const uint64_t reach = preRoll >= o.OpenSample ? 0 : o.OpenSample - preRoll;
        open = OverSpan{std::max(floor, reach), end, i, i};
    }
    if (open) {
        spans.push_back(*open);
    }
    std::vector<OverSpan> kept;
    for (OverSpan s : spans) {
        s.End = std::min(s.End, partEnd);
        if (s.Start < s.End) {
            kept.push_back(s);
        }
    }
    return kept;
}

} // namespace corvane::tools
