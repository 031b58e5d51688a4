/*
 * Turns a channel's recording groups into rows by calendar day, and a single part into the texts
 * of its inspector. dayRows cuts each group's parts into one segment per local day, with LocalDays
 * handing out an index for each day met, and oneDay then orders a day's segments and builds its
 * rows, marks and titles. Segments point into the caller's groups and manifests, so those must
 * stay alive and unmoved until the rows are built. The finished rows hold their own copies of the
 * values.
 */
#include "CorvaneClient/Recordings/LibraryRows.hpp"

#include "CorvaneClient/Text/FixedText.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <date/tz.h>

namespace corvane::app {

namespace {

const char* const separator = " \u00b7 ";

// A missing level and a non-finite one both read as a dash.
std::string dbfsText(std::optional<double> dbfs) {
    if (!dbfs || !std::isfinite(*dbfs))
        return "\u2014";
    return Recordings::minusSigned(fixedText(*dbfs, 1)) + " dBFS";
}

// A gated recording whose manifest holds no level (an automatic squelch not written as a number)
// still followed a squelch: "off" would say it recorded everything.
std::string squelchText(const RecordingManifest& manifest) {
    // A finite level wins over the gate, so a gated recording with a known level shows the number.
    if (std::isfinite(manifest.squelchDBFS)) {
        return Recordings::minusSigned(fixedText(manifest.squelchDBFS, 0)) + " dBFS";
    }
    if (manifest.gate) {
        return "gated by " + (manifest.gate->kind.empty() ? std::string("squelch") : manifest.gate->kind) +
               ", level not recorded";
    }
    return "off";
}

std::string countWords(size_t n, const char* one, const char* many) {
    return n == 1 ? std::string("1 ") + one : std::to_string(n) + " " + many;
}

// The 1-based place in part order, not the part's own number: parts numbered 3, 5 and 8 read as 1,
// 2 and 3. A part that is not in the list counts as 1.
size_t ordinalOf(const RecordingPart& part, const std::vector<const RecordingPart*>& sorted) {
    const auto at = std::find_if(sorted.begin(), sorted.end(), [&](const RecordingPart* p) { return p->part == part.part; });
    return at == sorted.end() ? 1 : static_cast<size_t>(at - sorted.begin()) + 1;
}

// A recording's parts on one day, in part order, with their start times.
struct Segment {
    const RecordingGroup* group;
    std::vector<std::pair<const RecordingPart*, std::optional<RecordingTime>>> parts;
    // The first listed part's start, or the group's start when that part has none; it decides the
    // segment's place in the day.
    std::optional<RecordingTime> first;
};

struct Day {
    std::string key; // "yyyy-MM-dd" or "undated"
    std::optional<RecordingTime> start;
    std::vector<Segment> segments;
};

// The days met so far, by the local day of instants in a zone. The zone's last offset and the last
// day are kept: a channel's parts fall on few days, and a run of parts mostly on one.
class LocalDays {
public:
    // A calendar without a zone is read as UTC, so the zone pointer is set before dayOf uses it.
    explicit LocalDays(Calendar calendar)
        : calendar_{calendar.zone != nullptr ? calendar.zone : date::locate_zone("Etc/UTC")} {}

    // Returns an index into days, not a reference, because a later new day may reallocate the
    // vector. Three lookups run from cheap to dear: the last day, the day count, then the day's
    // text key.
    size_t dayOf(RecordingTime t) {
        const auto seconds = date::floor<std::chrono::seconds>(t);
        // An offset holds from begin up to but not including end, so an instant beyond a clock
        // change asks the zone again.
        if (!info_ || seconds < info_->begin || seconds >= info_->end)
            info_ = calendar_.zone->get_info(seconds);
        // Adding the offset before flooring gives the local day: 23:30 UTC at an offset of two
        // hours is 01:30, which belongs to the next day.
        const auto day = date::floor<date::days>(date::local_seconds((seconds + info_->offset).time_since_epoch()));
        const auto count = day.time_since_epoch().count();
        if (last_ && last_->first == count)
            return last_->second;
        auto found = byCount_.find(count);
        if (found == byCount_.end()) {
            const RecordingTime start = Recordings::startOfDay(t, calendar_);
            found = byCount_.emplace(count, named(Recordings::format(start, DatePattern::isoDate, calendar_), start)).first;
        }
        last_ = *found;
        return found->second;
    }

    size_t undated() { return named("undated", std::nullopt); }
    std::vector<Day>& days() { return days_; }

private:
    // The first start met stays a day's start.
    size_t named(std::string key, std::optional<RecordingTime> start) {
        // try_emplace copies the key, which leaves it whole for the move below. The index is the
        // size before the push, so it names the day about to be appended.
        const auto [at, fresh] = byKey_.try_emplace(key, days_.size());
        if (fresh)
            days_.push_back(Day{std::move(key), start, {}});
        return at->second;
    }

    Calendar calendar_;
    std::optional<date::sys_info> info_;
    std::map<int64_t, size_t> byCount_;
    std::optional<std::pair<int64_t, size_t>> last_;
    std::map<std::string, size_t> byKey_;
    std::vector<Day> days_;
};

PartRow partRow(const RecordingManifest& m, const RecordingPart& p, std::optional<RecordingTime> start) {
    PartRow row;
    row.uri = m.uriOf(p);
    row.recordingURI = m.uri;
    row.jobID = m.jobID;
    row.part = p.part;
    row.startedAt = start;
    row.seconds = m.seconds(p);
    row.peakDBFS = p.peakDBFS;
    row.clippedMs = p.clippedMs;
    row.bytes = p.bytes;
    row.gapFractions = p.gapFractions();
    return row;
}

// Reorders the source's segments in place, newest recording first, while the parts inside a
// segment keep their part order. Each segment must have a manifest and at least one part, as
// dayRows sees to.
DayRows oneDay(Day& source, RecordingTime now, Calendar calendar) {
    auto& segments = source.segments;
    std::stable_sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) {
        if (a.first != b.first)
            return a.first > b.first; // none sorts as the distant past
        // Equal starts fall back to the uri, so the order does not hang on how the groups came in.
        return a.group->uri > b.group->uri;
    });
    DayRows day;
    day.id = source.key;
    size_t count = 0;
    for (const Segment& s : segments)
        count += s.parts.size();
    day.rows.reserve(count);
    double total = 0;
    for (size_t s = 0; s < segments.size(); ++s) {
        const auto& parts = segments[s].parts;
        const RecordingManifest& m = *segments[s].group->manifest;
        for (size_t j = 0; j < parts.size(); ++j) {
            PartRow& row = day.rows.emplace_back(partRow(m, *parts[j].first, parts[j].second));
            // Brackets count the parts of this day alone. Three parts give first, middle, last; a
            // recording of four that crosses midnight after the second gives first and last on
            // both days.
            row.bracket = parts.size() == 1 ? PartRow::Bracket::none
                          : j == 0          ? PartRow::Bracket::first
                          : j + 1 == parts.size() ? PartRow::Bracket::last
                                                  : PartRow::Bracket::middle;
            row.gapBefore = j == 0 && s > 0;
            total += row.seconds;
        }
    }
    if (day.id == "undated") {
        day.title = "undated";
        day.earlier = true;
    } else {
        const RecordingTime start = source.start.value_or(now);
        const int64_t d = Recordings::daysBefore(start, now, calendar);
        day.earlier = d > Recordings::collapseAfterDays;
        // Days 2 to 6 back go by weekday name. Day 7 would share its name with today, so from
        // there on the date is shown.
        day.title = d == 0 ? "today"
                    : d == 1 ? "yesterday"
                             : Recordings::format(start, d <= 6 ? DatePattern::weekday : DatePattern::dayMonth, calendar);
        // Measured to the next day's start because a clock change makes a day 23 or 25 hours long:
        // six hours in is 0.25 of a usual day but 0.24 of a 25-hour one.
        const auto length = std::chrono::duration<double>(Recordings::nextDayStart(start, calendar) - start).count();
        if (length > 0) {
            day.marks.reserve(day.rows.size());
            for (const PartRow& row : day.rows) {
                if (!row.startedAt)
                    continue;
                const double fraction = std::chrono::duration<double>(*row.startedAt - start).count() / length;
                // The negated test sends NaN as well as negative fractions to 0.
                day.marks.push_back(DayMark{row.uri, !(fraction >= 0) ? 0.0 : std::min(fraction, 1.0)});
            }
        }
    }
    const std::string parts = countWords(day.rows.size(), "part", "parts");
    day.headWords = parts + separator + Recordings::lengthWords(total);
    day.earlierWords = parts + separator + countWords(segments.size(), "recording", "recordings");
    return day;
}

} // namespace

// Groups without a manifest or parts add nothing. Days come out newest first with the undated one
// last, whatever the order of the groups.
std::vector<DayRows> Recordings::dayRows(const std::vector<RecordingGroup>& groups, RecordingTime now, Calendar calendar) {
    LocalDays localDays(calendar);
    std::vector<std::pair<size_t, Segment>> runs; // the group's days in the order first met
    for (const RecordingGroup& group : groups) {
        if (!group.manifest || group.manifest->parts.empty())
            continue;
        const RecordingManifest& m = *group.manifest;
        runs.clear();
        for (const RecordingPart* p : partsInOrder(m)) {
            const auto start = m.startTime(*p);
            // The group's start serves to choose the day. The row itself is given the part's own
            // start, so a part without one shows its part number and gets no mark.
            const auto dated = start ? start : group.startedAt;
            const size_t day = dated ? localDays.dayOf(*dated) : localDays.undated();
            // Parts of one day join the same run even when parts of another day lie between them,
            // so a group has at most one segment per day.
            auto run = std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.first == day; });
            if (run == runs.end()) {
                runs.emplace_back(day, Segment{&group, {}, start ? start : group.startedAt});
                run = runs.end() - 1;
            }
            run->second.parts.emplace_back(p, start);
        }
        // Segments are handed over once the group is finished. The runs vector is cleared and used
        // again for the next group.
        for (auto& [day, segment] : runs)
            localDays.days()[day].segments.push_back(std::move(segment));
    }
    std::vector<Day>& days = localDays.days();
    std::vector<Day*> order;
    order.reserve(days.size());
    for (Day& d : days)
        order.push_back(&d);
    // The keys are year, month and day with leading zeros, so comparing them as text compares
    // dates. Undated is tested first because its letters would otherwise sort above the digits.
    std::stable_sort(order.begin(), order.end(), [](const Day* a, const Day* b) {
        if ((a->key == "undated") != (b->key == "undated"))
            return b->key == "undated";
        return a->key > b->key;
    });
    std::vector<DayRows> out;
    out.reserve(order.size());
    for (Day* day : order)
        out.push_back(oneDay(*day, now, calendar));
    return out;
}

// Sorts pointers and leaves rows in display order. An empty start compares less than any time, and
// equal starts are settled by jobID and then part number.
std::vector<std::string> DayRows::playOrder() const {
    std::vector<const PartRow*> sorted;
    for (const PartRow& r : rows)
        sorted.push_back(&r);
    std::stable_sort(sorted.begin(), sorted.end(), [](const PartRow* a, const PartRow* b) {
        if (a->startedAt != b->startedAt)
            return a->startedAt < b->startedAt;
        if (a->jobID != b->jobID)
            return a->jobID < b->jobID;
        return a->part < b->part;
    });
    std::vector<std::string> out;
    for (const PartRow* r : sorted)
        out.push_back(r->uri);
    return out;
}

PartRowWords PartRow::words(const date::time_zone* zone) const {
    PartRowWords w;
    w.starts = startedAt ? Recordings::clock(*startedAt, DatePattern::time, zone) : "part " + std::to_string(part);
    w.length = Recordings::wholeSeconds(seconds);
    // A clipped part reads 0.0 dBFS whatever peak was stored, the same as in the inspector.
    w.peak = clipped() ? "0.0 dBFS" : dbfsText(peakDBFS);
    w.size = Recordings::sizeWords(bytes);
    return w;
}

PartInspectorWords Recordings::partInspectorWords(const RecordingPart& part, const RecordingManifest& manifest,
                                                  bool running, const date::time_zone* zone) {
    const auto sorted = partsInOrder(manifest);
    const size_t count = sorted.size();
    PartInspectorWords w;
    w.heading = "PART " + std::to_string(ordinalOf(part, sorted)) + " OF " + std::to_string(count);
    const auto start = manifest.startTime(part);
    w.time = (start ? clock(*start, DatePattern::time, zone) : "part " + std::to_string(part.part)) + separator +
             fixedText(manifest.seconds(part), 1) + " s";
    // The sentence below dereferences clippedMs on the strength of this flag, so the null test
    // must stay part of it.
    w.clipped = part.clippedMs && *part.clippedMs > 0;
    w.levels.push_back(
        {"Peak", w.clipped ? std::string("0.0 dBFS") + separator + "clipped" : dbfsText(part.peakDBFS)});
    w.levels.push_back({"Mean", dbfsText(part.meanDBFS)});
    if (part.squelchOpens >= 1)
        w.levels.push_back({"Overs", std::to_string(part.squelchOpens)});
    if (w.clipped) {
        // Milliseconds become seconds with one decimal: 1500 gives "1.5 s".
        w.clippedSentence = "Clipped for " + fixedText(static_cast<double>(*part.clippedMs) / 1000, 1) +
                            " s. Lower gain or pull back from the transmitter for the next one.";
    }
    w.droppedSentence = droppedSentence(part, manifest);
    w.recording = {
        {"Span", spanWords(manifest, running, zone)},
        {"Ended", endedWords(manifest.endedBy, running)},
        {"Radio", radioWords(manifest.device)},
        {"Gain", gainWords(manifest.gains)},
        {"Squelch", squelchText(manifest)},
        {"Files", filesWords(manifest)},
    };
    w.playAll = count == 1 ? "Play" : "Play all " + std::to_string(count);
    w.deleteLine = deleteWords(static_cast<int64_t>(count));
    return w;
}

// Tells how much audio time the gaps cost, or nothing when there are no gaps or no usable sample
// rate. The part's own rate comes first, then the last listed anchor of its capture, and when no
// anchor matches, the last one with a nonzero rate.
std::optional<std::string> Recordings::droppedSentence(const RecordingPart& part, const RecordingManifest& manifest) {
    if (part.gaps.empty())
        return std::nullopt;
    uint64_t rate = part.captureRate.value_or(0);
    if (!part.captureRate) {
        const std::string capture = part.captureID.value_or("");
        auto found = std::find_if(manifest.anchors.rbegin(), manifest.anchors.rend(),
                                  [&](const RecordingManifest::Anchor& a) { return a.captureID == capture; });
        if (found == manifest.anchors.rend()) {
            found = std::find_if(manifest.anchors.rbegin(), manifest.anchors.rend(),
                                 [](const RecordingManifest::Anchor& a) { return a.sampleRate != 0; });
        }
        if (found != manifest.anchors.rend())
            rate = found->sampleRate;
    }
    // A zero rate would make the division below meaningless, so the sentence is left out.
    if (rate == 0)
        return std::nullopt;
    const double seconds = static_cast<double>(part.droppedSamples()) / static_cast<double>(rate);
    // At 48000 samples a second, 2400 dropped samples are 0.05 s and read "50 ms", while 24000
    // read "0.5 s".
    const std::string amount = seconds < 0.1 ? fixedText(seconds * 1000, 0) + " ms" : fixedText(seconds, 1) + " s";
    return amount + " dropped in " + std::to_string(part.gaps.size()) + (part.gaps.size() == 1 ? " gap" : " gaps") +
           ": the daemon fell behind the radio, and the file holds the audio either side.";
}

// Runs from the first part's start to the last part's end in part order. If a needed time is
// unknown the whole span is a dash, not half a range.
std::string Recordings::spanWords(const RecordingManifest& manifest, bool running, const date::time_zone* zone) {
    const auto sorted = partsInOrder(manifest);
    if (sorted.empty())
        return "\u2014";
    const auto start = manifest.startTime(*sorted.front());
    if (!start)
        return "\u2014";
    std::string end = "now";
    // A running recording ends in "now", so its last part's end is not asked for.
    if (!running) {
        const auto last = manifest.endTime(*sorted.back());
        if (!last)
            return "\u2014";
        end = clock(*last, DatePattern::time, zone);
    }
    return clock(*start, DatePattern::time, zone) + " \u2013 " + end;
}

} // namespace corvane::app
