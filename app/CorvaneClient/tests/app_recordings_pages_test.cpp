/*
 * Turns hand-built manifests, summaries and jobs into recording groups, and checks the words shown
 * for them. Small builders supply fixed, easily told apart numbers, the tests pass them to
 * RecordingGroup or to static functions of Recordings, and the expected values follow from those
 * numbers by simple arithmetic. The group tests come first, then the word tables, then page
 * totals, delete prompts and the player line, which build on groups and manifests together. Where
 * words depend on the day, the current time and the zone go in as arguments.
 */
#include "CorvaneClient/Recordings/RecordingPages.hpp"
#include "EnvironmentLocale.hpp"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace corvane::app {
namespace {
namespace pages_cases {

namespace v1 = corvane::v1;
using namespace std::chrono;

// Looked up while globals are initialised; locate_zone throws if the time zone database has no
// such zone.
const Calendar berlin{date::locate_zone("Europe/Berlin")};

RecordingTime pageAt(int64_t s) {
    return RecordingTime(seconds(s));
}

// The default capture matches the anchor in manifest(), which gives the part a rate and a clock
// time. Pass nullopt for a part that can have neither.
RecordingPart part(int64_t number, uint64_t start, uint64_t end, std::optional<std::string> capture = "cap_a") {
    RecordingPart p;
    p.part = number;
    p.startSample = start;
    p.endSample = end;
    p.captureID = std::move(capture);
    return p;
}

// Capture cap_a at 1000 samples a second from 1 000 000 s after the epoch.
RecordingManifest manifest(std::vector<RecordingPart> parts) {
    RecordingManifest m;
    m.jobID = "rec_1";
    m.uri = "corv://recordings/rec_1";
    m.anchors = {{"cap_a", 1'000'000'000'000'000, 1000, 0, 0}};
    // These lie far from the times the anchor gives to the parts, so a test can tell which source
    // a start or end came from.
    m.startedAtNs = 900'000'000'000'000;
    m.endedAtNs = 1'100'000'000'000'000;
    m.bytes = 2048;
    m.endedBy = "quiet";
    m.parts = std::move(parts);
    return m;
}

// The values differ from those in manifest() on purpose: 10 s and 20 s, 99 bytes, "cancelled". The
// negative duration has to come out as zero.
RecordingSummary summary(const std::string& job) {
    RecordingSummary s;
    s.jobID = job;
    s.uri = "corv://recordings/" + job;
    s.startedAt = pageAt(10);
    s.endedAt = pageAt(20);
    s.parts = 3;
    s.durationMs = -5;
    s.sizeBytes = 99;
    s.endedBy = "cancelled";
    return s;
}

// With record false the job holds a scan instead, which must not mark a recording of the same id
// as running.
v1::Job job(const std::string& id, v1::JobState state, bool record = true) {
    v1::Job j;
    j.set_job_id(id);
    j.set_state(state);
    if (record)
        j.mutable_record();
    else
        j.mutable_scan();
    return j;
}

TEST(RecordingGroupTest, FromManifestOrSummary) {
    // The parts come as 3, 1, 2, yet the chips must be in order of number. Part 2 has no capture,
    // so its chip has no start.
    const auto m = manifest({part(3, 5000, 6000), part(1, 1000, 2000), part(2, 3000, 4000, std::nullopt)});
    const RecordingGroup g(summary("rec_1"), m, false);
    ASSERT_EQ(g.chips.size(), 3u);
    EXPECT_EQ(g.chips[0].uri, "corv://recordings/rec_1/1");
    EXPECT_EQ(g.chips[2].part, 3);
    EXPECT_FALSE(g.chips[1].startedAt);
    // Samples 1000 to 2000 at 1000 a second make one second.
    EXPECT_EQ(g.chips[0].seconds, 1.0);
    // The span runs from sample 1000 of part 1 to sample 6000 of part 3, one and six seconds after
    // the anchor.
    EXPECT_EQ(g.startedAt, pageAt(1'000'001));
    EXPECT_EQ(g.endedAt, pageAt(1'000'006));
    EXPECT_EQ(g.seconds, 2.0); // the part without a capture has no rate
    // The summary says 99 bytes and "cancelled"; the manifest wins where there is one.
    EXPECT_EQ(g.bytes, 2048u);
    EXPECT_EQ(g.endedBy, "quiet");
    EXPECT_EQ(g.parts, 3);

    // With no part that can be placed in time, the manifest's own start and end are used, still
    // ahead of the summary's.
    const RecordingGroup noParts(summary("rec_1"), manifest({part(1, 1000, 2000, std::nullopt)}), false);
    EXPECT_EQ(noParts.startedAt, pageAt(900'000));
    EXPECT_EQ(noParts.endedAt, pageAt(1'100'000));
    // A running recording has no end, even when its manifest or its summary names one.
    EXPECT_EQ(RecordingGroup(summary("rec_1"), m, true).endedAt, std::nullopt);

    const RecordingGroup plain(summary("rec_2"), std::nullopt, false);
    EXPECT_EQ(plain.seconds, 0.0);
    EXPECT_EQ(plain.endedAt, pageAt(20));
    EXPECT_EQ(plain.parts, 3);
    EXPECT_TRUE(plain.chips.empty());
    EXPECT_EQ(RecordingGroup(summary("rec_2"), std::nullopt, true).endedAt, std::nullopt);
}

TEST(RecordingGroupTest, GroupsOfAPage) {
    // Manifests are found by job id. The one for rec_2 is filed under its URI, so that group must
    // stay without a manifest.
    std::map<std::string, RecordingManifest> manifests{{"rec_1", manifest({})}, {"corv://recordings/rec_2", manifest({})}};
    // The groups keep the order of the summaries. A degraded record job still counts as running, a
    // completed one does not, and the running job of rec_3 is a scan.
    const auto groups = Recordings::groups({summary("rec_2"), summary("rec_1"), summary("rec_3"), summary("rec_4")},
        manifests, {job("rec_1", v1::DEGRADED), job("rec_2", v1::COMPLETED), job("rec_3", v1::RUNNING, false),
                    job("rec_4", v1::RUNNING)});
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].jobID, "rec_2");
    EXPECT_FALSE(groups[0].manifest);
    EXPECT_FALSE(groups[0].running);
    EXPECT_TRUE(groups[1].manifest);
    EXPECT_TRUE(groups[1].running);
    EXPECT_FALSE(groups[2].running);
    EXPECT_TRUE(groups[3].running);

    RecordingChannel channel;
    EXPECT_EQ(Recordings::channelWidth(groups, channel), std::nullopt);
    // The first summary has no bandwidth and is passed over for the second. Further down, a width
    // in a group's manifest takes precedence over both.
    channel.recordings = {summary("x"), summary("y")};
    channel.recordings[1].bandwidthHz = 12500;
    EXPECT_EQ(Recordings::channelWidth(groups, channel), 12500u);
    auto wide = groups;
    wide[1].manifest->bandwidthHz = 25000;
    EXPECT_EQ(Recordings::channelWidth(wide, channel), 25000u);
}

TEST(RecordingGroupTest, NeighbourParts) {
    // Steps follow the part numbers, not the order 3, 1, 2 in the manifest: two steps from part 1
    // lead to part 3. The extreme steps check that the sum does not wrap round to a valid part,
    // and the last three URIs name no part of this manifest.
    const auto m = manifest({part(3, 0, 1), part(1, 0, 1), part(2, 0, 1)});
    const struct {
        const char* uri;
        int64_t step;
        std::optional<std::string> neighbour;
    } cases[] = {
        {"corv://recordings/rec_1/2", 1, "corv://recordings/rec_1/3"},
        {"corv://recordings/rec_1/2", -1, "corv://recordings/rec_1/1"},
        {"corv://recordings/rec_1/1", 2, "corv://recordings/rec_1/3"},
        {"corv://recordings/rec_1/3", 1, std::nullopt},
        {"corv://recordings/rec_1/1", -1, std::nullopt},
        {"corv://recordings/rec_1/1", INT64_MIN, std::nullopt},
        {"corv://recordings/rec_1/1", INT64_MAX, std::nullopt},
        {"corv://recordings/rec_1/9", 1, std::nullopt},
        {"corv://recordings/rec_9/1", 1, std::nullopt},
        {"corv://recordings/rec_1", 1, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Recordings::neighbourPart(c.uri, m, c.step), c.neighbour) << c.uri << " " << c.step;
}

TEST(RecordingWordsTest, LengthsAndClocks) {
    // Seconds are rounded before they are split, so 59.5 becomes 60 and reads as a full minute.
    // Negative and NaN lengths read as zero. The huge one is capped at the largest int64_t,
    // 9223372036854775807 s, which is 2562047788015215 h and 30 m.
    const std::pair<double, const char*> lengths[] = {{59.4, "59 s"}, {59.5, "1 m 0 s"}, {187, "3 m 7 s"},
        {3599.4, "59 m 59 s"}, {3600, "1 h 00 m"}, {3900, "1 h 05 m"}, {-5, "0 s"}, {NAN, "0 s"},
        {1e300, "2562047788015215 h 30 m"}};
    for (const auto& [s, words] : lengths)
        EXPECT_EQ(Recordings::lengthWords(s), words) << s;
    // A short but positive length such as 0.2 must not read as 0 s. Infinity gives zero, while a
    // finite value that is too large is capped.
    const std::pair<double, const char*> whole[] = {{0.2, "1 s"}, {0, "0 s"}, {-3, "0 s"}, {2.5, "3 s"},
        {INFINITY, "0 s"}, {1e300, "9223372036854775807 s"}};
    for (const auto& [s, words] : whole)
        EXPECT_EQ(Recordings::wholeSeconds(s), words) << s;
    // Rounding to tenths comes before the split into minutes: 599.96 becomes 600.0 and reads
    // 10:00.0, not 9:60.0.
    const std::pair<double, const char*> elapsed[] = {{0, "0:00.0"}, {5.2, "0:05.2"}, {75.34, "1:15.3"},
        {599.96, "10:00.0"}, {750, "12:30.0"}, {-1, "0:00.0"}};
    for (const auto& [s, words] : elapsed)
        EXPECT_EQ(Recordings::elapsedWords(s), words) << s;
}

TEST(RecordingWordsTest, FactsOfARecording) {
    // Running outranks the reason. Without a phrase of its own a reason just gets a capital first
    // letter, which must also work outside ASCII. An empty reason becomes a dash.
    const std::tuple<const char*, bool, const char*> ended[] = {{"cancelled", true, "Recording"},
        {"cancelled", false, "Switched off"}, {"manual stop", false, "Manual stop"}, {"Quiet", false, "Quiet"},
        {"", false, "\u2014"}, {"\u00e9t\u00e9", false, "\u00c9t\u00e9"}, {"store full", false, "Store full"}};
    for (const auto& [reason, running, words] : ended)
        EXPECT_EQ(Recordings::endedWords(reason, running), words) << reason;
    EXPECT_EQ(Recordings::radioWords(std::nullopt), "\u2014");
    EXPECT_EQ(Recordings::radioWords(RecordingManifest::Device{"rtlsdr", "", "1"}), "rtlsdr");
    EXPECT_EQ(Recordings::radioWords(RecordingManifest::Device{"rtlsdr", "R820T", "1"}), "R820T");
    EXPECT_EQ(Recordings::gainWords({}), "\u2014");
    // One gain is shown without its name but with the unit; several show names and no unit. Values
    // round to whole numbers, halves away from zero, so -1.5 reads as 2 with a true minus sign.
    EXPECT_EQ(Recordings::gainWords({{"LNA", -3.4}}), "\u22123 dB");
    EXPECT_EQ(Recordings::gainWords({{"LNA", NAN}}), "\u2014 dB");
    EXPECT_EQ(Recordings::gainWords({{"LNA", 20.6}, {"VGA", -1.5}}), "LNA 21 \u00b7 VGA \u22122");
    auto m = manifest({part(1, 0, 1)});
    // 12,897,485 / 1,048,576 is 12.3, so a megabyte here is 1024 times 1024 bytes.
    m.bytes = 12'897'485;
    m.format = "";
    EXPECT_EQ(Recordings::filesWords(m), "1 file \u00b7 12.3 MB");
    m.format = "wav-s16";
    m.parts.push_back(part(2, 0, 1));
    EXPECT_EQ(Recordings::filesWords(m), "2 WAV \u00b7 12.3 MB");
    // The label is the first non-empty piece between dashes, in capitals: "wav-s16" gives WAV, and
    // a leading dash is skipped.
    m.format = "-cf32";
    EXPECT_EQ(Recordings::filesWords(m), "2 CF32 \u00b7 12.3 MB");
    EXPECT_EQ(Recordings::deleteWords(1), "Deletes its one part.");
    EXPECT_EQ(Recordings::deleteWords(0), "Deletes all 0 parts.");
    EXPECT_EQ(Recordings::deleteRefusalWords("rec_1"), "rec_1 is still recording; cancel the job first, then delete it");
}

TEST(RecordingWordsTest, PagesPromptsAndPlayer) {
    RecordingGroup a(summary("a"), std::nullopt, false), b(summary("b"), std::nullopt, false);
    a.bytes = 1024;
    b.bytes = 2048;
    EXPECT_EQ(Recordings::pageWords({a, b}), "2 recordings \u00b7 3 KB");
    EXPECT_EQ(Recordings::pageWords({a}), "1 recording \u00b7 1 KB");
    EXPECT_EQ(Recordings::pageWords({}), "0 recordings \u00b7 0 B");
    // 2025-10-22 was a Wednesday; 14:05 in Berlin is 12:05 UTC.
    const auto wednesday = time_point_cast<RecordingTime::duration>(
        berlin.zone->to_sys(date::local_days(date::year(2025) / 10 / 22) + hours(14) + minutes(5)));
    a.startedAt = wednesday;
    // Three days later the weekday is named; on the same day it is Today. A group without a start
    // gets a question that names no time.
    EXPECT_EQ(Recordings::deleteQuestion("PMR 1", a, wednesday + hours(72), berlin), "Delete PMR 1, Wednesday 14:05?");
    EXPECT_EQ(Recordings::deleteQuestion("PMR 1", a, wednesday + hours(1), berlin), "Delete PMR 1, Today 14:05?");
    b.startedAt.reset();
    EXPECT_EQ(Recordings::deleteQuestion("PMR 1", b, wednesday, berlin), "Delete this recording of PMR 1?");

    auto m = manifest({part(2, 3000, 13000), part(1, 0, 3000)});
    // Moves sample 0 to 14:05:00. Part 2 starts at sample 3000 of a 1000 a second capture, hence
    // 14:05:03.
    m.anchors[0].hostTimeNs = duration_cast<nanoseconds>(wednesday.time_since_epoch()).count();
    // The file's rate differs from the capture's: 480,000 samples are 10 s, and position 240,000
    // is 5 s, half way.
    m.sampleRate = 48000;
    m.parts[0].samples = 480000; // 10 s
    const auto w = Recordings::playerWords("PMR 1", m.parts[0], m, 240000, 0, wednesday, berlin);
    EXPECT_EQ(w, (PlayerWords{"PMR 1 \u00b7 Today", "14:05:03 \u00b7 part 2 of 2", "0:05.0", "0:10.0", 0.5}));
    // The position lies far past the part's 480,000 samples, so the time played stops at the
    // length and the fraction at 1.
    const auto beyond = Recordings::playerWords("PMR 1", m.parts[0], m, 4'800'000, 48000, wednesday, berlin);
    EXPECT_EQ(beyond.played, "0:10.0");
    EXPECT_EQ(beyond.fraction, 1.0);
    // A part that the manifest does not list is counted as the first. Having no capture it shows
    // no clock time, and without a position the fraction is zero.
    const auto outside = Recordings::playerWords("PMR 1", part(9, 0, 1, std::nullopt), m, std::nullopt, 0, wednesday, berlin);
    EXPECT_EQ(outside.time, "part 1 of 2");
    EXPECT_EQ(outside.fraction, 0.0);
}

} // namespace pages_cases
} // namespace
} // namespace corvane::app
