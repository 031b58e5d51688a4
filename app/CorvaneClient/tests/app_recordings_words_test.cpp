/*
 * Pins down how recordings are read, grouped and put into words for display. Resource metadata
 * becomes a RecordingSummary; summaries, bookmarks and jobs are then combined by
 * Recordings::channels into one channel per frequency, whose title, subtitle and search are
 * checked. Day and time wording is tested against fixed London instants and an explicit "now", so
 * results do not depend on the machine's clock or zone. The last tests cover the parsing of part
 * URIs and the conversion of doubles to 64-bit integers.
 */
#include "CorvaneClient/Recordings/RecordingPartRef.hpp"
#include "CorvaneClient/Recordings/Recordings.hpp"
#include "EnvironmentLocale.hpp"
#include "pkg/bookmarkfile/Bookmark.hpp"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::app {
namespace {
namespace words_cases {

namespace v1 = corvane::v1;
using namespace std::chrono;

const Calendar london{date::locate_zone("Europe/London")};
const Calendar utc{date::locate_zone("Etc/UTC")};

// A local wall-clock time in London.
RecordingTime inLondon(int y, unsigned m, unsigned d, int h, int min = 0) {
    // When the clocks go back an hour occurs twice, and to_sys without a choice throws for such a
    // time. Choosing the earliest makes it the first pass, still on summer time.
    const auto local = date::local_days(date::year(y) / m / d) + hours(h) + minutes(min);
    return time_point_cast<RecordingTime::duration>(london.zone->to_sys(local, date::choose::earliest));
}

// The size is fixed at 4096 so that a test can see it carried over without passing it in.
v1::Resource resource(const std::string& uri, const std::string& job, std::map<std::string, std::string> metadata) {
    v1::Resource r;
    r.set_uri(uri);
    r.set_originating_job_id(job);
    r.set_size_bytes(4096);
    for (auto& [k, v] : metadata)
        (*r.mutable_metadata())[k] = v;
    return r;
}

TEST(RecordingSummaryTest, NumberForms) {
    // A number counts only if the whole text is one, with an optional sign: a space, a fraction or
    // an exponent gives 0. Values beyond the field's range also give 0 instead of being clamped,
    // as 4294967296 does for the 32-bit bandwidth. Only the duration is signed, so "-12" survives
    // there while "-5" as a frequency becomes 0.
    const struct {
        const char* key;
        const char* text;
        uint64_t frequency;
        uint32_t bandwidth;
        int64_t duration;
    } cases[] = {
        {"frequency_hz", "+5", 5, 0, 0},          {"frequency_hz", " 5", 0, 0, 0},
        {"frequency_hz", "5 ", 0, 0, 0},          {"frequency_hz", "-0", 0, 0, 0},
        {"frequency_hz", "-5", 0, 0, 0},          {"frequency_hz", "5.0", 0, 0, 0},
        {"frequency_hz", "5e3", 0, 0, 0},         {"frequency_hz", "+", 0, 0, 0},
        {"bandwidth_hz", "4294967295", 0, 4294967295u, 0}, {"bandwidth_hz", "4294967296", 0, 0, 0},
        {"duration_ms", "-12", 0, 0, -12},        {"duration_ms", "-9223372036854775808", 0, 0, INT64_MIN},
        {"duration_ms", "9223372036854775808", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Each case sets one key but checks all three fields, so a value landing in the wrong
        // field fails too.
        const auto s = RecordingSummary::from(resource("corv://recordings/r", "r", {{c.key, c.text}}));
        EXPECT_EQ(s.frequencyHz, c.frequency) << c.key << "=" << c.text;
        EXPECT_EQ(s.bandwidthHz, c.bandwidth) << c.key << "=" << c.text;
        EXPECT_EQ(s.durationMs, c.duration) << c.key << "=" << c.text;
    }
}

TEST(RecordingSummaryTest, FieldsAndJobIDFromTheURI) {
    // With no originating job the id comes from the URI, and the trailing slash does not make it
    // empty. With no URI either, the id stays empty.
    const auto empty = RecordingSummary::from(resource("corv://recordings/rec_7/", "", {}));
    EXPECT_EQ(empty.jobID, "rec_7");
    EXPECT_EQ(empty.sizeBytes, 4096u);
    EXPECT_FALSE(empty.startedAt || empty.endedAt || empty.lastActivity());
    EXPECT_EQ(empty.mode, v1::DEMOD_MODE_UNSPECIFIED);
    EXPECT_EQ(RecordingSummary::from(resource("", "", {})).jobID, "");
    // The originating job wins over the "x" in the URI. An end time of 0 ns means no end, so
    // lastActivity falls back to the start, 1500000000 ns or 1500 ms. The ended_by text keeps its
    // spaces.
    const auto s = RecordingSummary::from(resource("corv://recordings/x", "job_9",
        {{"mode", "nfm"}, {"started_at_ns", "1500000000"}, {"ended_at_ns", "0"}, {"ended_by", " user "}}));
    EXPECT_EQ(s.jobID, "job_9");
    EXPECT_EQ(s.mode, v1::NFM);
    EXPECT_EQ(s.startedAt, RecordingTime(milliseconds(1500)));
    EXPECT_FALSE(s.endedAt);
    EXPECT_EQ(s.lastActivity(), s.startedAt);
    EXPECT_EQ(s.endedBy, " user ");
}

TEST(RecordingWordsTest, DurationPartsAndSizes) {
    // Durations are cut, not rounded: 59999 ms is still 59 s. From one minute on the seconds are
    // dropped, and from one hour on the minutes take two digits, so 3660000 ms, or 61 minutes,
    // reads "1 h 01 min". Negative durations read as zero.
    const std::pair<int64_t, const char*> durations[] = {{-1, "0 s"}, {999, "0 s"}, {59999, "59 s"},
        {60000, "1 min"}, {3599999, "59 min"}, {3660000, "1 h 01 min"}, {5400000, "1 h 30 min"}, {7200000, "2 h 00 min"}};
    for (const auto& [ms, words] : durations)
        EXPECT_EQ(RecordingSummary::durationWords(ms), words) << ms;
    EXPECT_EQ(RecordingSummary::partsWords(1), "1 part");
    EXPECT_EQ(RecordingSummary::partsWords(0), "0 parts");
    EXPECT_EQ(RecordingSummary::partsWords(2), "2 parts");
    // The unit is picked from the byte count before rounding. 1048575 is one byte short of a
    // megabyte, so it stays in KB and rounds up to "1024 KB". KB values have no decimals here, MB
    // and GB have one.
    const std::pair<uint64_t, const char*> sizes[] = {{0, "0 B"}, {1023, "1023 B"}, {1024, "1 KB"},
        {1048575, "1024 KB"}, {1048576, "1.0 MB"}, {1073741824, "1.0 GB"}, {1610612736, "1.5 GB"}};
    for (const auto& [n, words] : sizes)
        EXPECT_EQ(Recordings::sizeWords(n), words) << n;
    // Store sizes show one decimal below ten units and none from ten on, again decided before
    // rounding: 10239 bytes is 9.999 KB and prints as "10.0 KB", while 10240 prints as "10 KB".
    const std::pair<uint64_t, const char*> store[] = {{10239, "10.0 KB"}, {10240, "10 KB"},
        {5ull << 30, "5.0 GB"}, {12ull << 30, "12 GB"}, {512, "512 B"}};
    for (const auto& [n, words] : store)
        EXPECT_EQ(Recordings::storeSizeWords(n), words) << n;
    // A limit of 0 means there is none: the "of" part is dropped here, and storeFraction below has
    // no value instead of dividing by zero. A store over its limit gives a fraction of exactly 1.
    EXPECT_EQ(Recordings::storeWords(512, 0), "512 B \u00b7 oldest go first");
    EXPECT_EQ(Recordings::storeWords(5ull << 30, 12ull << 30), "5.0 GB of 12 GB \u00b7 oldest go first");
    EXPECT_EQ(Recordings::storeFraction(20, 10), 1.0);
    EXPECT_EQ(Recordings::storeFraction(5, 10), 0.5);
    EXPECT_FALSE(Recordings::storeFraction(5, 0));
}

TEST(RecordingDaysTest, LondonAcrossTheClockChange) {
    // 2025-10-26 has 25 hours in London; 2025-10-22 was a Wednesday.
    const auto day = Recordings::startOfDay(inLondon(2025, 10, 26, 12), london);
    EXPECT_EQ(day, inLondon(2025, 10, 26, 0));
    // Adding a fixed 24 hours would land at 23:00 on the same date, so the next day has to be
    // found through the calendar.
    EXPECT_EQ(Recordings::nextDayStart(day, london) - day, hours(25));
    EXPECT_EQ(Recordings::format(inLondon(2025, 10, 26, 12), DatePattern::hourMinute, london), "12:00");
    // By noon on the 26th London is back on UTC, so both zones agree. A day earlier it is still an
    // hour ahead.
    EXPECT_EQ(Recordings::format(inLondon(2025, 10, 26, 12), DatePattern::hourMinute, utc), "12:00");
    EXPECT_EQ(Recordings::format(inLondon(2025, 10, 25, 12), DatePattern::hourMinute, utc), "11:00");
    const auto now = inLondon(2025, 10, 26, 0, 10);
    // Days are counted by date, not by elapsed hours: 23:55 on the 25th is only 15 minutes before
    // now, yet one day back. A future time counts as today. Weekday names stop at six days,
    // because seven days back would have the same weekday as today; 19 Oct therefore gets its
    // date. The short form has no "yesterday" and uses the weekday.
    const struct {
        RecordingTime t;
        int64_t days;
        const char* dayWords;
        const char* shortWords;
    } cases[] = {
        {inLondon(2025, 10, 26, 0, 5), 0, "today", "today"},
        {inLondon(2025, 10, 27, 9), 0, "today", "today"},
        {inLondon(2025, 10, 25, 23, 55), 1, "yesterday", "Sat"},
        {inLondon(2025, 10, 22, 8), 4, "Wednesday", "Wed"},
        {inLondon(2025, 10, 20, 8), 6, "Monday", "Mon"},
        {inLondon(2025, 10, 19, 23), 7, "19 Oct", "19 Oct"},
        {inLondon(2025, 3, 7, 1), 233, "7 Mar", "7 Mar"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Recordings::daysBefore(c.t, now, london), c.days) << c.dayWords;
        EXPECT_EQ(Recordings::dayWords(c.t, now, london), c.dayWords);
        EXPECT_EQ(Recordings::shortDayWords(c.t, now, london), c.shortWords);
    }
    const auto wednesday = inLondon(2025, 10, 22, 14, 5);
    EXPECT_EQ(Recordings::format(wednesday, DatePattern::isoDate, london), "2025-10-22");
    EXPECT_EQ(Recordings::format(wednesday + seconds(7), DatePattern::time, london), "14:05:07");
    // sinceWords takes nanoseconds since the epoch, and 0 stands for an unknown start, which reads
    // "Since now" and not as a time in 1970.
    const auto ns = duration_cast<nanoseconds>(wednesday.time_since_epoch()).count();
    EXPECT_EQ(Recordings::sinceWords(ns, london.zone), "Since 14:05");
    EXPECT_EQ(Recordings::sinceWords(ns, utc.zone), "Since 13:05");
    EXPECT_EQ(Recordings::sinceWords(0, london.zone), "Since now");
}

RecordingSummary wordsSummary(const std::string& job, uint64_t hz, v1::DemodMode mode,
                              std::optional<RecordingTime> start,
                              std::optional<RecordingTime> end = std::nullopt) {
    RecordingSummary s;
    s.jobID = job;
    s.uri = "corv://recordings/" + job;
    s.frequencyHz = hz;
    s.mode = mode;
    s.startedAt = start;
    s.endedAt = end;
    return s;
}

tools::bookmarks::Bookmark namedBookmark(const std::string& name, uint64_t hz, const std::string& mode) {
    tools::bookmarks::Bookmark b;
    b.Name = name;
    b.Hz = hz;
    b.Mode = mode;
    return b;
}

// The record frequency of 1 Hz matches none of the recordings listed below, so a channel can
// become running only through the job id.
v1::Job wordsJob(const std::string& id, v1::JobState state, bool record = true) {
    v1::Job j;
    j.set_job_id(id);
    j.set_state(state);
    if (record)
        j.mutable_record()->set_frequency_hz(1);
    else
        j.mutable_decode();
    return j;
}

TEST(RecordingChannelsTest, OrderNamingAndRunning) {
    const auto now = inLondon(2025, 10, 22, 18);
    // The two frequencies 1 Hz apart stay separate channels, while a1 and a2 share one although
    // their modes differ. b1 and e1 have the same start, which exercises the tie-break.
    const std::vector<RecordingSummary> listed = {
        wordsSummary("a1", 145500000, v1::NFM, inLondon(2025, 10, 20, 9)),
        wordsSummary("b1", 145500001, v1::NFM, inLondon(2025, 10, 22, 9)),
        wordsSummary("a2", 145500000, v1::AM, inLondon(2025, 10, 21, 9), inLondon(2025, 10, 21, 10)),
        wordsSummary("c1", 446006250, v1::NFM, std::nullopt),
        wordsSummary("d1", 433000000, v1::NFM, inLondon(2025, 10, 1, 9)),
        wordsSummary("e1", 430000000, v1::NFM, inLondon(2025, 10, 22, 9)),
    };
    const std::vector<tools::bookmarks::Bookmark> bookmarks = {
        namedBookmark("Narrow", 145500000, "nfm"),
        namedBookmark("Airband", 145500000, "AM"),
        namedBookmark("Odd", 145500001, "wobble"),
        namedBookmark("PMR", 446006250, "NFM"),
    };
    // d1 is degraded but live, which lifts its channel to the top despite having the oldest dated
    // recording. a1 is completed and e1 belongs to a decode job, so neither makes its channel
    // running.
    const auto channels = Recordings::channels(
        listed, bookmarks,
        {wordsJob("d1", v1::DEGRADED), wordsJob("a1", v1::COMPLETED), wordsJob("e1", v1::RUNNING, false)});
    std::vector<std::string> ids;
    for (const auto& c : channels)
        ids.push_back(c.id());
    // Running first; then latest activity, equal ones by lower frequency; undated last.
    EXPECT_EQ(ids, (std::vector<std::string>{"433000000", "145500001", "430000000", "145500000", "446006250"}));
    // This channel holds a1 and a2, newest first. Its mode comes from a2, so the AM bookmark names
    // it rather than the NFM one listed earlier, and its latest activity is the end of a2, not its
    // start.
    const auto& a = channels[3];
    EXPECT_EQ(a.mode, v1::AM);
    EXPECT_EQ(a.recordings.front().jobID, "a2");
    EXPECT_EQ(a.title(), "Airband");
    EXPECT_EQ(a.latest, inLondon(2025, 10, 21, 10));
    // The bookmark's mode "wobble" is no known mode, and that does not stop it from naming an NFM
    // channel.
    EXPECT_EQ(channels[1].title(), "Odd");
    // Without a bookmark the title is the frequency in MHz with four decimals.
    EXPECT_EQ(channels[2].title(), "430.0000");
    EXPECT_FALSE(channels[1].running);
    EXPECT_TRUE(channels[0].running);
    EXPECT_FALSE(channels[4].latest);
    EXPECT_EQ(channels[4].title(), "PMR");
    EXPECT_EQ(channels[4].subtitle(now, london), "1 recording");
    EXPECT_EQ(channels[0].subtitle(now, london), "1 recording \u00b7 now");
    EXPECT_EQ(a.subtitle(now, london), "2 recordings \u00b7 Tue");
    EXPECT_EQ(channels[1].subtitle(now, london), "1 recording \u00b7 today");
    EXPECT_EQ(channels[0].subtitle(now, london).find("Oct"), std::string::npos);

    // Queries are trimmed and ignore case, and one made only of white space, U+2028 included,
    // matches. Days of older recordings count as well: "mon " finds channel 3 through a1, though
    // its subtitle says Tue. A full weekday name is found even where the subtitle says "today".
    // "narrow" fails because that bookmark was not the one chosen.
    const struct {
        const char* query;
        size_t channel;
        bool matches;
    } searches[] = {
        {" \n\u2028", 4, true}, {"AIRB", 3, true}, {"145.5000", 3, true}, {"mon ", 3, true},
        {"monday", 2, false}, {"now", 0, true}, {"today", 1, true}, {"tue", 3, true},
        {"wednesday", 1, true}, {"pmr", 4, true}, {"narrow", 3, false},
    };
    for (const auto& s : searches)
        EXPECT_EQ(channels[s.channel].matches(s.query, now, london), s.matches) << s.query;
}

TEST(RecordingChannelsTest, UnspecifiedModeTakesTheFirstBookmark) {
    // With no mode to compare, list order decides: the first bookmark wins even though the second
    // has no mode either.
    const auto channels =
        Recordings::channels({wordsSummary("u", 7000, v1::DEMOD_MODE_UNSPECIFIED, std::nullopt)},
                             {namedBookmark("First", 7000, "USB"), namedBookmark("Second", 7000, "")}, {});
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].bookmarkName, "First");
}

TEST(RecordingPartRefTest, Parsing) {
    // A URI yields a part, a recording or neither, but not both. For parts, empty path segments
    // are ignored, so doubled and trailing slashes are accepted; recordingID is stricter and
    // refuses "rec_1/". The part number may carry a sign and must fit in int64: one past the
    // maximum is refused, not clamped. The scheme is case-sensitive.
    const struct {
        const char* uri;
        std::optional<RecordingPartRef> ref;
        std::optional<std::string> recording;
    } cases[] = {
        {"corv://recordings/rec_1/3", RecordingPartRef{"rec_1", 3}, std::nullopt},
        {"corv://recordings/rec_1/3/", RecordingPartRef{"rec_1", 3}, std::nullopt},
        {"corv://recordings//rec_1//3", RecordingPartRef{"rec_1", 3}, std::nullopt},
        {"corv://recordings/rec_1", std::nullopt, "rec_1"},
        {"corv://recordings/rec_1/", std::nullopt, std::nullopt},
        {"corv://recordings/", std::nullopt, std::nullopt},
        {"corv://recordings/rec_1/+3", RecordingPartRef{"rec_1", 3}, std::nullopt},
        {"corv://recordings/rec_1/0", RecordingPartRef{"rec_1", 0}, std::nullopt},
        {"corv://recordings/rec_1/-1", RecordingPartRef{"rec_1", -1}, std::nullopt},
        {"corv://recordings/rec_1/-9223372036854775808", RecordingPartRef{"rec_1", INT64_MIN}, std::nullopt},
        {"corv://recordings/rec_1/9223372036854775808", std::nullopt, std::nullopt},
        {"corv://recordings/rec_1/3a", std::nullopt, std::nullopt},
        {"corv://recordings/rec_1/3.0", std::nullopt, std::nullopt},
        {"corv://recordings/rec_1/0x3", std::nullopt, std::nullopt},
        {"corv://recordings/rec_1/+", std::nullopt, std::nullopt},
        {"corv://recordings/rec_1/ 3", std::nullopt, std::nullopt},
        {"corv://recordings/rec_1/3/4", std::nullopt, std::nullopt},
        {"corv://recordings//3", std::nullopt, std::nullopt},
        {"Corv://recordings/rec_1/3", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordingPartRef::parse(c.uri), c.ref) << c.uri;
        EXPECT_EQ(RecordingPartRef::recordingID(c.uri), c.recording) << c.uri;
    }
    // The URI is rebuilt from the parsed id, so the doubled slashes do not come back.
    EXPECT_EQ(RecordingPartRef::parse("corv://recordings//rec_1//3")->recordingURI(), "corv://recordings/rec_1");
}

TEST(RecordingNumbersTest, SaturatingConversions) {
    // Fractions are cut towards zero, NaN becomes 0 and values out of range stop at the nearest
    // limit. Casting such a double directly is undefined in C++, so the range must be checked
    // first. 9223372036854775808.0 is the telling case: one above INT64_MAX, which a double cannot
    // hold exactly, yet well within uint64.
    const struct {
        double value;
        int64_t signedValue;
        uint64_t unsignedValue;
    } cases[] = {
        {std::nan(""), 0, 0}, {-1.5, -1, 0}, {1.9, 1, 1}, {1e300, INT64_MAX, UINT64_MAX},
        {-1e300, INT64_MIN, 0}, {9223372036854775808.0, INT64_MAX, 9223372036854775808ull},
        {18446744073709551616.0, INT64_MAX, UINT64_MAX}, {INFINITY, INT64_MAX, UINT64_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Recordings::toInt64(c.value), c.signedValue) << c.value;
        EXPECT_EQ(Recordings::toUInt64(c.value), c.unsignedValue) << c.value;
    }
}

} // namespace words_cases
} // namespace
} // namespace corvane::app
