/*
 * Lays recordings out as days of part rows, then checks the words for a row and for the inspector
 * of one part. recording() builds a group from a manifest with a capture of its own, dayRows()
 * spreads the parts of such groups over local days, and the tests read order, titles, brackets,
 * gaps and timeline marks from the result. The word tests change single fields of a row, part or
 * manifest and compare whole phrases. The current time and the zone are arguments, which fixes
 * what counts as today.
 */
#include "CorvaneClient/Recordings/LibraryRows.hpp"
#include "EnvironmentLocale.hpp"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::app {
namespace {
namespace rows_cases {

using namespace std::chrono;

// A zone with summer time, which the days of 23 and 25 hours below depend on.
const Calendar london{date::locate_zone("Europe/London")};

// Without choose::earliest, to_sys would throw for a local time that occurs twice or not at all
// when the clocks change; with it, the first of two is taken.
RecordingTime local(int y, unsigned m, unsigned d, int h, int min = 0, int s = 0) {
    const auto t = date::local_days(date::year(y) / m / d) + hours(h) + minutes(min) + seconds(s);
    return time_point_cast<RecordingTime::duration>(london.zone->to_sys(t, date::choose::earliest));
}

int64_t ns(RecordingTime t) { return duration_cast<nanoseconds>(t.time_since_epoch()).count(); }

// A recording on capture cap_<id> at 1000 samples a second whose sample 0 is `zero`; each part is
// (number, start second, length in seconds), and a negative number leaves the part without a capture.
RecordingGroup recording(const std::string& id, RecordingTime zero, std::vector<std::tuple<int64_t, int, int>> parts,
                         std::optional<RecordingTime> groupStart = std::nullopt) {
    RecordingManifest m;
    m.jobID = id;
    m.uri = "corv://recordings/" + id;
    // The capture id contains the recording's id, so the parts of one recording can't be dated by
    // the anchor of another.
    m.anchors = {{"cap_" + id, ns(zero), 1000, 0, 0}};
    for (const auto& [number, start, length] : parts) {
        RecordingPart p;
        // The sign is just a marker: -4 makes part 4 without a capture.
        p.part = number < 0 ? -number : number;
        // Seconds become samples at the anchor's rate: start 20 and length 20 give samples 20,000
        // to 40,000.
        p.startSample = static_cast<uint64_t>(start) * 1000;
        p.endSample = p.startSample + static_cast<uint64_t>(length) * 1000;
        if (number > 0)
            p.captureID = "cap_" + id;
        m.parts.push_back(p);
    }
    RecordingSummary s;
    s.jobID = id;
    s.uri = m.uri;
    RecordingGroup g(s, m, false);
    // Set after construction, so it replaces whatever start the group worked out from its
    // manifest.
    if (groupStart)
        g.startedAt = groupStart;
    return g;
}

std::vector<std::string> uris(const DayRows& day) {
    std::vector<std::string> out;
    for (const auto& r : day.rows)
        out.push_back(r.uri);
    return out;
}

TEST(LibraryRowsTest, NothingToShow) {
    RecordingSummary s;
    EXPECT_TRUE(Recordings::dayRows({}, local(2025, 10, 22, 12), london).empty());
    // Groups without parts produce no rows, and a day without rows is not listed.
    EXPECT_TRUE(Recordings::dayRows({RecordingGroup(s, std::nullopt, false), RecordingGroup(s, RecordingManifest{}, false)},
                                    local(2025, 10, 22, 12), london).empty());
}

TEST(LibraryRowsTest, DaysSegmentsAndBrackets) {
    const auto now = local(2025, 10, 22, 18); // a Wednesday
    const auto groups = std::vector<RecordingGroup>{
        // Runs past midnight: parts 1, 2 on the 21st, 3 on the 22nd.
        recording("a", local(2025, 10, 21, 23, 59), {{1, 0, 20}, {2, 20, 20}, {3, 70, 12}}),
        // Later on the 22nd: its one row comes first, a's comes after with a gap before it.
        recording("b", local(2025, 10, 22, 9), {{1, 0, 5}}),
        recording("c", local(2025, 10, 20, 8), {{2, 0, 5}, {1, 10, 5}}),   // Monday
        recording("d", local(2025, 10, 19, 8), {{1, 0, 5}}),               // Sunday
        recording("e", local(2025, 10, 15, 8), {{1, 0, 5}}),
        recording("f", local(2025, 10, 22, 6), {{-1, 0, 5}}, local(2025, 10, 22, 6)),
        recording("g", local(2025, 10, 22, 6), {{-1, 0, 5}, {-2, 5, 5}}),
    };
    // Part 3 of a starts 70 s after 23:59, at 00:00:10 on the 22nd, and so falls on another day
    // than parts 1 and 2. Neither the parts of g nor its group have a start, which puts them under
    // "undated".
    const auto days = Recordings::dayRows(groups, now, london);
    std::vector<std::string> ids, titles;
    for (const auto& d : days) {
        ids.push_back(d.id);
        titles.push_back(d.title);
    }
    // Days run from newest to oldest, with the undated rows at the end.
    EXPECT_EQ(ids, (std::vector<std::string>{"2025-10-22", "2025-10-21", "2025-10-20", "2025-10-19", "2025-10-15", "undated"}));
    // Weekday names serve for the days just before yesterday. The 15th is a Wednesday like today,
    // a week back, and gets a date instead.
    EXPECT_EQ(titles, (std::vector<std::string>{"today", "yesterday", "Monday", "Sunday", "15 Oct", "undated"}));
    // Sunday the 19th counts as earlier and Monday the 20th does not, which fits weeks that begin
    // on Monday.
    EXPECT_EQ((std::vector<bool>{days[2].earlier, days[3].earlier, days[5].earlier}), (std::vector<bool>{false, true, true}));

    const DayRows& today = days[0];
    // f's row has no start of its own; its group's start dates and orders it.
    EXPECT_EQ(uris(today), (std::vector<std::string>{"corv://recordings/b/1", "corv://recordings/f/1", "corv://recordings/a/3"}));
    // A gap separates rows of different recordings, so the first row of a day has none.
    EXPECT_FALSE(today.rows[0].gapBefore);
    EXPECT_TRUE(today.rows[1].gapBefore);
    EXPECT_TRUE(today.rows[2].gapBefore);
    EXPECT_FALSE(today.rows[1].startedAt);
    // f has neither samples nor a rate of its capture, so it adds no length.
    EXPECT_EQ(today.headWords, "3 parts \u00b7 17 s");
    EXPECT_EQ(today.earlierWords, "3 parts \u00b7 3 recordings");
    // The row without a start has no mark and plays first.
    ASSERT_EQ(today.marks.size(), 2u);
    EXPECT_EQ(today.playOrder().front(), "corv://recordings/f/1");

    const DayRows& yesterday = days[1];
    ASSERT_EQ(yesterday.rows.size(), 2u);
    // Recordings run newest first, but the parts inside one run by number, so part 1 opens the
    // bracket and part 2 closes it. A lone row gets no bracket.
    EXPECT_EQ(yesterday.rows[0].bracket, PartRow::Bracket::first);
    EXPECT_EQ(yesterday.rows[1].bracket, PartRow::Bracket::last);
    EXPECT_EQ(yesterday.earlierWords, "2 parts \u00b7 1 recording");
    EXPECT_EQ(today.rows[1].bracket, PartRow::Bracket::none);
    // Part 1 of c starts ten seconds after part 2 and still comes first: within a recording the
    // number decides, not the time.
    EXPECT_EQ(uris(days[2]), (std::vector<std::string>{"corv://recordings/c/1", "corv://recordings/c/2"}));
    EXPECT_EQ(uris(days[5]), (std::vector<std::string>{"corv://recordings/g/1", "corv://recordings/g/2"}));
    EXPECT_TRUE(days[5].marks.empty());
}

TEST(LibraryRowsTest, PartsBackOnAnEarlierDayJoinItsSegment) {
    // By number, parts 1 and 3 fall on the 21st and 2 on the 22nd: the 21st shows one segment of 1 and 3.
    const auto now = local(2025, 10, 22, 18);
    // Part 2 starts 86,400 s after noon on the 21st, at noon on the 22nd. Taking the parts by
    // number thus leaves the 21st and returns to it, which must not open a second segment there.
    const auto days = Recordings::dayRows({recording("a", local(2025, 10, 21, 12), {{1, 0, 5}, {2, 86400, 5}, {3, 60, 5}}),
                                           recording("b", local(2025, 10, 21, 8), {{1, 0, 5}})},
                                          now, london);
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(uris(days[0]), (std::vector<std::string>{"corv://recordings/a/2"}));
    EXPECT_EQ(uris(days[1]), (std::vector<std::string>{"corv://recordings/a/1", "corv://recordings/a/3", "corv://recordings/b/1"}));
    const auto& rows = days[1].rows;
    EXPECT_EQ((std::vector<PartRow::Bracket>{rows[0].bracket, rows[1].bracket, rows[2].bracket}),
              (std::vector<PartRow::Bracket>{PartRow::Bracket::first, PartRow::Bracket::last, PartRow::Bracket::none}));
    // The part missing between 1 and 3 makes no gap; the change to recording b does.
    EXPECT_EQ((std::vector<bool>{rows[0].gapBefore, rows[1].gapBefore, rows[2].gapBefore}), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(days[1].earlierWords, "3 parts \u00b7 2 recordings");
    EXPECT_EQ(days[0].rows[0].bracket, PartRow::Bracket::none);
}

TEST(LibraryRowsTest, MarksOnShortAndLongDays) {
    // The fraction is time elapsed since local midnight over the real length of the day. On 26
    // October noon comes 13 hours into a day of 25, on 30 March 11 hours into one of 23.
    const struct {
        RecordingTime start;
        double fraction;
    } cases[] = {
        {local(2025, 10, 22, 12), 0.5},
        {local(2025, 10, 26, 12), 13.0 / 25}, // clocks went back that night
        {local(2025, 3, 30, 12), 11.0 / 23},  // and forward
        {local(2025, 10, 22, 0), 0.0},
    };
    for (const auto& c : cases) {
        const auto days = Recordings::dayRows({recording("a", c.start, {{1, 0, 1}})}, local(2025, 11, 1, 0), london);
        ASSERT_EQ(days.size(), 1u);
        ASSERT_EQ(days[0].marks.size(), 1u);
        EXPECT_NEAR(days[0].marks[0].fraction, c.fraction, 1e-12);
    }
}

TEST(LibraryRowsTest, EqualStartsByURIAndThreeBrackets) {
    const auto start = local(2025, 10, 22, 9);
    const auto days = Recordings::dayRows({recording("a", start, {{1, 0, 1}, {2, 1, 1}, {3, 2, 1}}),
                                           recording("b", start, {{1, 0, 1}})}, start, london);
    ASSERT_EQ(days.size(), 1u);
    // Both recordings begin at 09:00:00. Rows run newest first, so the tie is also broken
    // backwards and b precedes a.
    EXPECT_EQ(days[0].rows[0].jobID, "b");
    std::vector<PartRow::Bracket> brackets;
    for (const auto& r : days[0].rows)
        brackets.push_back(r.bracket);
    using B = PartRow::Bracket;
    EXPECT_EQ(brackets, (std::vector<B>{B::none, B::first, B::middle, B::last}));
    // Playing goes forward in time, with ties in ascending order of URI. It follows the starts and
    // not the segments, so b/1 plays between a/1 and a/2.
    EXPECT_EQ(days[0].playOrder(), (std::vector<std::string>{"corv://recordings/a/1", "corv://recordings/b/1",
                                                               "corv://recordings/a/2", "corv://recordings/a/3"}));
}

TEST(PartWordsTest, RowColumns) {
    PartRow row;
    row.part = 4;
    row.seconds = 12.5;
    row.bytes = 2048;
    // A start shows as a clock time, a missing one as the part number. A small negative peak keeps
    // its minus sign when rounded to zero. Clipping above 0 ms reads as 0.0 dBFS even without a
    // peak, and a NaN peak without clipping becomes a dash.
    const struct {
        std::optional<RecordingTime> start;
        std::optional<double> peak;
        std::optional<int64_t> clipped;
        PartRowWords words;
    } cases[] = {
        {std::nullopt, -0.04, 0, {"part 4", "13 s", "\u22120.0 dBFS", "2 KB"}},
        {local(2025, 10, 22, 14, 5, 9), 0.5, std::nullopt, {"14:05:09", "13 s", "0.5 dBFS", "2 KB"}},
        {std::nullopt, std::nullopt, 1500, {"part 4", "13 s", "0.0 dBFS", "2 KB"}},
        {std::nullopt, NAN, std::nullopt, {"part 4", "13 s", "\u2014", "2 KB"}},
    };
    for (const auto& c : cases) {
        row.startedAt = c.start;
        row.peakDBFS = c.peak;
        row.clippedMs = c.clipped;
        EXPECT_EQ(row.words(london.zone), c.words);
    }
}

TEST(PartWordsTest, Inspector) {
    auto g = recording("a", local(2025, 10, 22, 14, 5), {{1, 0, 10}, {2, 10, 10}, {-4, 20, 12}});
    RecordingManifest m = *g.manifest;
    m.sampleRate = 1000;
    // 12,500 samples at 1000 a second give 12.5 s, which is preferred to the 12 s between the
    // part's start and end samples.
    m.parts[2].samples = 12500;
    m.parts[0].clippedMs = 1500;
    m.parts[0].peakDBFS = -1;
    m.parts[0].squelchOpens = 2;
    m.squelchDBFS = -39.6;
    m.endedBy = "quiet";
    const auto w = Recordings::partInspectorWords(m.parts[2], m, false, london.zone);
    // The heading counts positions, while the time line shows the part's number: part 4 is the
    // third of three.
    EXPECT_EQ(w.heading, "PART 3 OF 3");
    EXPECT_EQ(w.time, "part 4 \u00b7 12.5 s");
    // Overs has a row only when squelch openings were recorded, as they are for part 1 below.
    EXPECT_EQ(w.levels, (std::vector<PartTableRow>{{"Peak", "\u2014"}, {"Mean", "\u2014"}}));
    EXPECT_FALSE(w.clipped || w.clippedSentence || w.droppedSentence);
    // The last part has no capture, so the end of the finished recording can't be dated and the
    // span is a dash. While recording runs, "now" stands for the end and a start is enough.
    EXPECT_EQ(w.recording, (std::vector<PartTableRow>{{"Span", "\u2014"}, {"Ended", "Went quiet"}, {"Radio", "\u2014"},
        {"Gain", "\u2014"}, {"Squelch", "\u221240 dBFS"}, {"Files", "3 files \u00b7 0 B"}}));
    EXPECT_EQ(w.playAll, "Play all 3");
    EXPECT_EQ(w.deleteLine, "Deletes all 3 parts.");

    const auto first = Recordings::partInspectorWords(m.parts[0], m, true, london.zone);
    EXPECT_EQ(first.heading, "PART 1 OF 3");
    EXPECT_EQ(first.time, "14:05:00 \u00b7 10.0 s");
    // Clipping overrides the recorded peak of -1, which is shown as full scale.
    EXPECT_EQ(first.levels, (std::vector<PartTableRow>{{"Peak", "0.0 dBFS \u00b7 clipped"}, {"Mean", "\u2014"}, {"Overs", "2"}}));
    EXPECT_EQ(first.clippedSentence, "Clipped for 1.5 s. Lower gain or pull back from the transmitter for the next one.");
    EXPECT_EQ(first.recording[0].value, "14:05:00 \u2013 now");
    EXPECT_EQ(first.recording[1].value, "Recording");

    RecordingManifest one = m;
    // Drops the part without a capture. The span now ends with part 2, 20 s after 14:05:00.
    one.parts.resize(2);
    EXPECT_EQ(Recordings::spanWords(one, false, london.zone), "14:05:00 \u2013 14:05:20");
    one.parts.resize(1);
    // A NaN level counts as no level, and without a gate that reads as "off".
    one.squelchDBFS = NAN;
    const auto single = Recordings::partInspectorWords(one.parts[0], one, false, london.zone);
    EXPECT_EQ(single.playAll, "Play");
    EXPECT_EQ(single.deleteLine, "Deletes its one part.");
    EXPECT_EQ(single.recording[4].value, "off");
    // Gated on a squelch whose level the manifest does not hold.
    one.gate = RecordingManifest::Gate{"squelch", 500, 5000};
    EXPECT_EQ(Recordings::partInspectorWords(one.parts[0], one, false, london.zone).recording[4].value,
              "gated by squelch, level not recorded");
    // Once the level is known it is shown in place of the words about the gate.
    one.squelchDBFS = -40;
    EXPECT_EQ(Recordings::partInspectorWords(one.parts[0], one, false, london.zone).recording[4].value,
              "\u221240 dBFS");
    // As in the player's words, a part that is not in the manifest is counted as the first.
    RecordingPart stranger = m.parts[1];
    stranger.part = 99;
    EXPECT_EQ(Recordings::partInspectorWords(stranger, m, false, london.zone).heading, "PART 1 OF 3");
}

TEST(PartWordsTest, DroppedSentence) {
    RecordingManifest m;
    RecordingPart p;
    p.captureRate = 48000;
    // The second number of a gap is its length in samples, and the lengths are added: 2400 /
    // 48,000 is 50 ms, and twice 12,000 is 0.5 s. From 0.1 s on, the amount is written in seconds.
    const struct {
        std::vector<RecordingPart::Gap> gaps;
        std::optional<std::string> amount;
    } cases[] = {
        {{}, std::nullopt},
        {{{0, 2400}}, "50 ms dropped in 1 gap"},
        {{{0, 12000}, {9, 12000}}, "0.5 s dropped in 2 gaps"},
        {{{0, 4800}}, "0.1 s dropped in 1 gap"},
    };
    for (const auto& c : cases) {
        p.gaps = c.gaps;
        const auto sentence = Recordings::droppedSentence(p, m);
        EXPECT_EQ(sentence.has_value(), c.amount.has_value());
        if (sentence && c.amount) {
            EXPECT_EQ(*sentence, *c.amount + ": the daemon fell behind the radio, and the file holds the audio either side.");
        }
    }
    // Without a rate the samples can't be turned into time, so there is no sentence despite the
    // gap.
    p.captureRate.reset();
    p.gaps = {{0, 1200}};
    EXPECT_FALSE(Recordings::droppedSentence(p, m));
    // Without an anchor of its own capture, the last anchor with a rate gives it.
    m.anchors = {{"cap_x", 1, 24000, 0, 0}, {"cap_y", 1, 0, 0, 0}};
    EXPECT_EQ(Recordings::droppedSentence(p, m)->substr(0, 5), "50 ms");
}

} // namespace rows_cases
} // namespace
} // namespace corvane::app
