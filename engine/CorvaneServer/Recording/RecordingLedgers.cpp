/*
 * Keeps two bounded lists of capture sample ranges, one for clipping and one for losses, and
 * answers how much of them falls in a window. Ranges come in through note, the queries cut them to
 * the half-open window asked for, and forgetBefore drops those that are over. Nothing here locks,
 * so a caller that shares a ledger between threads has to do so.
 */
#include "CorvaneServer/Recording/RecordingLedgers.hpp"

#include <algorithm>

#include "EngineCore/DSP/Levels/CaptureLevelMeter.hpp"

namespace corvane::server {

namespace {

// A range that straddles the sample stays whole: [10, 20) survives 15 and goes at 20.
void forget(std::vector<SampleInterval>& intervals, std::uint64_t sample) {
    std::erase_if(intervals, [sample](const SampleInterval& range) { return range.to <= sample; });
}

} // namespace

void ClipLedger::note(const engine::CaptureLevelReading& reading) {
    if (reading.totalSamples == 0 ||
        static_cast<double>(reading.clippedSamples) / static_cast<double>(reading.totalSamples) < 0.0001)
        return;
    // The reading ends at sampleIndex. The min stops the start at 0 instead of letting it wrap, so
    // index 300 with 1,000 samples gives [0, 300).
    const SampleInterval range{reading.sampleIndex - std::min(reading.sampleIndex, reading.totalSamples),
                               reading.sampleIndex};
    if (!intervals.empty() && intervals.back() == range)
        return;
    intervals.push_back(range);
    if (intervals.size() > capacity)
        intervals.erase(intervals.begin(), intervals.end() - capacity);
}

std::uint64_t ClipLedger::clippedSamples(std::uint64_t from, std::uint64_t to) const noexcept {
    if (from >= to)
        return 0;
    std::uint64_t total = 0;
    for (const auto& range : intervals) {
        const auto lo = std::max(range.from, from);
        const auto hi = std::min(range.to, to);
        if (lo < hi)
            total += hi - lo;
    }
    return total;
}

void ClipLedger::forgetBefore(std::uint64_t sample) {
    forget(intervals, sample);
}

void DropLedger::note(std::uint64_t from, std::uint64_t to) {
    if (from >= to)
        return;
    SampleInterval merged{from, to};
    // Touching ranges join too: with [0, 10) and [20, 30) held, noting [10, 20) leaves one [0,
    // 30). Held ranges never touch each other, so growing merged cannot reach one that was already
    // passed over.
    std::erase_if(intervals, [&merged](const SampleInterval& range) {
        if (range.to < merged.from || range.from > merged.to)
            return false;
        merged.from = std::min(merged.from, range.from);
        merged.to = std::max(merged.to, range.to);
        return true;
    });
    // Inserting before the first later start keeps the list sorted, so the trim below drops the
    // lowest samples.
    const auto at = std::find_if(intervals.begin(), intervals.end(),
                                 [&merged](const SampleInterval& range) { return range.from > merged.from; });
    intervals.insert(at, merged);
    if (intervals.size() > capacity)
        intervals.erase(intervals.begin(), intervals.end() - capacity);
}

// Each result is a start and a length, not an end: [100, 200) seen through the window [150, 400)
// gives {150, 50}.
std::vector<RecordingPartGap> DropLedger::gaps(std::uint64_t from, std::uint64_t to) const {
    std::vector<RecordingPartGap> out;
    if (from >= to)
        return out;
    for (const auto& range : intervals) {
        const auto lo = std::max(range.from, from);
        const auto hi = std::min(range.to, to);
        if (lo < hi)
            out.push_back({lo, hi - lo});
    }
    return out;
}

void DropLedger::forgetBefore(std::uint64_t sample) {
    forget(intervals, sample);
}

} // namespace corvane::server
