/*
 * Turns a frequency span, a sample rate and the tunable ranges into an ordered list of tuning
 * centres with two windows around each. The planning works in doubles and rounds to whole hertz
 * when a step or the covered span is stored. The queries read the stored steps afresh on each
 * call, so running openCentres first changes what analysedHz and looks report.
 */
#include "EngineCore/DSP/Spectrum/SweepPlan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::engine {

namespace {

// Nearest hertz, halves away from zero; 0 for x <= 0, saturating above the 64-bit range.
std::uint64_t roundHz(double x) {
    // The negated test also sends NaN to 0.
    if (!(x > 0))
        return 0;
    const double r = std::floor(x + 0.5);
    // 2^64 itself no longer fits, and converting an out-of-range double to an integer is
    // undefined, so the limit is tested before the cast.
    if (r >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(r);
}

} // namespace

SweepPlan::Window SweepPlan::Window::clamped(const Window& to) const {
    return Window{std::max(lowHz, to.lowHz), std::min(highHz, to.highHz)};
}

std::optional<SweepPlan> SweepPlan::plan(std::uint64_t minHz, std::uint64_t maxHz, std::uint64_t sampleRateHz,
                                         const std::vector<FrequencyRange>& tuningRanges) {
    if (minHz >= maxHz || sampleRateHz == 0 || tuningRanges.empty())
        return std::nullopt;
    const double rate = static_cast<double>(sampleRateHz);
    const double edge = rate * edgeFraction;
    const double guard = rate * guardFraction;
    const double width = edge - guard;
    if (width <= 0)
        return std::nullopt;

    bool any = false;
    std::uint64_t lowestHz = 0, highestHz = 0;
    for (const FrequencyRange& r : tuningRanges) {
        // An inverted range describes nothing tunable.
        if (r.maxHz < minHz || r.maxHz == 0 || r.minHz > r.maxHz)
            continue;
        lowestHz = any ? std::min(lowestHz, r.minHz) : r.minHz;
        highestHz = any ? std::max(highestHz, r.maxHz) : r.maxHz;
        any = true;
    }
    if (!any)
        return std::nullopt;
    const double lowest = static_cast<double>(lowestHz);
    const double highest = static_cast<double>(highestHz);
    const double requestedMin = static_cast<double>(minHz);
    const double requestedMax = static_cast<double>(maxHz);
    // A radio tuned to its lowest centre still sees `edge` below it, so the reachable span extends
    // that far past the tunable limits at both ends.
    const double start = std::max(requestedMin, lowest - edge);
    const double end = std::min(requestedMax, highest + edge);
    if (start >= end)
        return std::nullopt;

    SweepPlan result;
    result.sampleRateHz = sampleRateHz;
    result.clipped = start > requestedMin + 1 || end < requestedMax - 1;

    std::vector<double> candidates;
    // Before clamping, these two centres put a high window's lower edge on start and a low
    // window's upper edge on end.
    candidates.push_back(std::max(start - guard, 0.0));
    candidates.push_back(end + guard);
    if (end - start > width) {
        // Steps of one window width make the low windows abut. At 2 MHz the edge is 900 kHz and
        // the width 800 kHz, so 100 to 102 MHz gets centres 100.9, 101.7 and 102.5 MHz, with low
        // windows from 100.0, 100.8 and 101.6 MHz.
        for (double c = start + edge; c - edge < end && candidates.size() <= maxCandidates; c += width)
            candidates.push_back(c);
    }
    std::sort(candidates.begin(), candidates.end());

    for (double candidate : candidates) {
        const std::uint64_t center = roundHz(std::clamp(candidate, lowest, highest));
        // Clamping can move several candidates onto the same limit; sorting has made them
        // neighbours, so comparing with the last step is enough.
        if (!result.steps.empty() && result.steps.back().centerHz == center)
            continue;
        const double c = static_cast<double>(center);
        result.steps.push_back(Step{center, Window{roundHz(c - edge), roundHz(c - guard)},
                                    Window{roundHz(c + guard), roundHz(c + edge)}});
    }
    result.covered = Window{roundHz(start), roundHz(end)};
    return result;
}

void SweepPlan::openCentres() {
    for (Step& step : steps) {
        step.low.highHz = step.centerHz;
        step.high.lowHz = step.centerHz;
    }
}

std::uint64_t SweepPlan::analysedHz() const {
    std::vector<Window> windows;
    windows.reserve(steps.size() * 2);
    for (const Step& step : steps) {
        for (const Window& w : {step.low, step.high}) {
            const Window c = w.clamped(covered);
            if (c.lowHz < c.highHz)
                windows.push_back(c);
        }
    }
    std::sort(windows.begin(), windows.end(),
              [](const Window& a, const Window& b) { return a.lowHz < b.lowHz; });
    std::uint64_t total = 0, reach = 0;
    for (const Window& w : windows) {
        // Counts only what lies past `reach`, so overlaps are not added twice: windows 0-10 and
        // 5-12 give 10 + 2 = 12.
        const std::uint64_t from = std::max(w.lowHz, reach);
        if (from < w.highHz) {
            total += w.highHz - from;
            reach = w.highHz;
        }
    }
    return total;
}

std::int64_t SweepPlan::looks(std::uint64_t hz) const {
    std::int64_t n = 0;
    for (const Step& step : steps)
        n += (step.low.contains(hz) ? 1 : 0) + (step.high.contains(hz) ? 1 : 0);
    return n;
}

} // namespace corvane::engine
