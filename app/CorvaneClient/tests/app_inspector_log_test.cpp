/*
 * Checks what an inspector shows of a channel's transmissions: the rows of its log, their times,
 * names and play buttons, and the words beside the recording switch. Hand-made telemetry is folded
 * into a TransmissionLog, and LogRows::rows() turns that log, with the other inputs, into at most
 * a budgeted number of rows. Inputs points at the log and the playback, so both must outlive the
 * call; wall time, age and kept parts come in as functions. For the switch, the position is worked
 * out first and then passed to RecordSwitchWords.
 */
#include "CorvaneClient/Plan/Bookmarks.hpp"
#include "CorvaneClient/Readings/LogRows.hpp"
#include "CorvaneClient/Readings/RecordSwitchWords.hpp"
#include "CorvaneClient/Readings/WallClock.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace inspector_log {
namespace {

using Marker = Transmission::Marker;
using Ink = LogRows::Ink;
using Trailing = LogRows::Trailing;
using WallTime = LogRows::WallTime;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr uint64_t kRate = 1000; // samples a second: indices read as milliseconds
const std::string dash = "\u2014";
const std::string minus = "\u2212";

// The base of the messages below: all belong to capture cap_1, and a sample index means nothing
// without its capture.
v1::TelemetryMsg logAt(uint64_t index) {
    v1::TelemetryMsg m;
    m.mutable_time()->set_capture_id("cap_1");
    m.mutable_time()->set_sample_index(index);
    return m;
}
v1::TelemetryMsg logOpens(uint64_t index) {
    auto m = logAt(index);
    m.mutable_squelch()->set_channel_id("chn_1");
    m.mutable_squelch()->set_open(true);
    return m;
}
// The duration is given apart from the index, so a caller must keep the two in step: a close at
// 11000 with 1000 samples began at 10000. The peak of 30 dB is lowered to 15 where a Fair signal
// is wanted.
v1::TelemetryMsg logCloses(uint64_t index, uint64_t duration, double snr = 30) {
    auto m = logAt(index);
    auto* s = m.mutable_squelch();
    s->set_channel_id("chn_1");
    s->set_open(false);
    s->set_duration_samples(duration);
    s->set_peak_snr_db(snr);
    return m;
}
// The measured tone is set 0.1 Hz off the standard one, so a test that expects PL 88.5 would fail
// if the words used the measurement.
v1::TelemetryMsg logCtcss(uint64_t index, double hz) {
    auto m = logAt(index);
    auto* s = m.mutable_sub_audible();
    s->set_channel_id("chn_1");
    s->set_kind(v1::SUB_AUDIBLE_CTCSS);
    s->set_standard_tone_hz(hz);
    s->set_tone_hz(hz + 0.1);
    return m;
}

// count finished transmissions of one second each, 10 s apart, the newest starting at 10 s × count;
// then one on the air when asked.
TransmissionLog logOf(int count, bool onAir) {
    // With count 0 and onAir set, the log holds a single open transmission that started at 10000.
    // Messages are folded in rising index order, each opening before its close.
    TransmissionLog log("chn_1");
    for (int i = 1; i <= count; ++i) {
        const uint64_t start = 10'000 * uint64_t(i);
        log.fold(logOpens(start), kRate);
        log.fold(logCloses(start + 1000, 1000), kRate);
    }
    if (onAir) {
        log.fold(logOpens(10'000 * uint64_t(count + 1)), kRate);
    }
    return log;
}

Bookmark logBookmark(std::string id, std::string name, uint64_t hz, std::string tone = {}) {
    Bookmark b;
    b.ID = std::move(id);
    b.Name = std::move(name);
    b.Hz = hz;
    b.Tone = std::move(tone);
    return b;
}

TEST(app_inspector_log, TheProgramRunsInTheLocaleItWasGiven) {
    EXPECT_TRUE(testing::kLocaleSet);
}

// The figures fit rows 19 high below a fixed 106: at 201, 95 / 19 gives 5, while at 200 the 4.9 is
// cut to 4. Anything too small still gives one row. NaN needs its own care, because converting it
// to an int is undefined in C++.
TEST(app_inspector_log, TheBudgetIsWhatFitsBelowTheSwitchAndAtLeastOneRow) {
    const struct {
        double height;
        int rows;
    } cases[] = {
        {201, 5}, {125, 1}, {124, 1}, {200, 4}, {220, 6}, {0, 1}, {-50, 1}, {nan, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogRows::budget(c.height), c.rows) << c.height;
    }
    EXPECT_EQ(LogRows::budget(LogRows::idealHeight), 5);
    EXPECT_EQ(LogRows::budget(LogRows::minimumHeight), 1);
}

// The open transmission takes one row out of the budget. Of seven finished ones, a height of 201
// shows five off the air but four below an open one, and at 125 the open one is all that fits.
TEST(app_inspector_log, TheOnAirRowComesFirstAndTheNewestFinishedOnesFillTheBudget) {
    const struct {
        double height;
        bool onAir;
        bool openRow;
        std::vector<uint64_t> finishedStarts; // newest first
    } cases[] = {
        {201, true, true, {70'000, 60'000, 50'000, 40'000}},
        {201, false, false, {70'000, 60'000, 50'000, 40'000, 30'000}},
        {125, true, true, {}},
        {125, false, false, {70'000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.height << (c.onAir ? " on the air" : " off the air"));
        const TransmissionLog log = logOf(7, c.onAir);
        LogRows::Inputs in;
        in.log = &log;
        const auto rows = LogRows::rows(in, LogRows::budget(c.height));
        // Asserted before the indexing below, which would otherwise read past the end of a list
        // that came out short.
        ASSERT_EQ(rows.size(), c.finishedStarts.size() + (c.openRow ? 1 : 0));
        size_t first = 0;
        if (c.openRow) {
            EXPECT_TRUE(rows[0].open);
            // An open row has no start to offer, so code that uses start as a key must check it
            // first.
            EXPECT_FALSE(rows[0].start);
            EXPECT_EQ(rows[0].time, "now");
            EXPECT_EQ(rows[0].timeInk, Ink::accent);
            first = 1;
        }
        for (size_t i = 0; i < c.finishedStarts.size(); ++i) {
            const auto& r = rows[first + i];
            EXPECT_FALSE(r.open);
            ASSERT_TRUE(r.start);
            EXPECT_EQ(r.start->sampleIndex, c.finishedStarts[i]);
            // 1000 samples at 1000 a second.
            EXPECT_EQ(r.length, "1.0 s");
        }
    }
    // Inputs without a log are valid and give no rows at all.
    LogRows::Inputs none;
    EXPECT_TRUE(LogRows::rows(none, 5).empty());
}

// The open row takes its length and signal from the inputs, not from the log: a missing value
// shows a dash, 4.24 s is written 4.2 s and 63.5 s becomes 1:03.5. The writing dot depends on the
// job alone, and an open row never offers a part to play.
TEST(app_inspector_log, TheOnAirRowShowsItsLengthSignalAndTheDotOnlyWhileAJobRuns) {
    const TransmissionLog log = logOf(0, true);
    const struct {
        std::optional<double> onAirSeconds;
        std::optional<SignalWord> signal;
        bool running;
        std::string length;
        std::string word;
        Trailing trailing;
    } cases[] = {
        {std::nullopt, std::nullopt, false, dash, dash, Trailing::empty},
        {4.24, SignalWord::fair, true, "4.2 s", "Fair", Trailing::writing},
        {63.5, SignalWord::strong, false, "1:03.5", "Strong", Trailing::empty},
    };
    for (const auto& c : cases) {
        LogRows::Inputs in;
        in.log = &log;
        in.timeOnAirSeconds = c.onAirSeconds;
        in.onAirSignal = c.signal;
        in.jobRunning = c.running;
        const auto rows = LogRows::rows(in, 5);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].length, c.length);
        EXPECT_EQ(rows[0].lengthInk, Ink::inkSecondary);
        EXPECT_EQ(rows[0].signal, c.word);
        EXPECT_EQ(rows[0].trailing, c.trailing);
        EXPECT_FALSE(rows[0].part);
    }
}

TEST(app_inspector_log, AMergedGroupNamesRowsByTheirHeardTone) {
    constexpr uint64_t hz = 446'062'500;
    // The third bookmark shares a tone with the second but lies 12.5 kHz away, so it must not
    // enter the group; hence the two entries expected below.
    const std::vector<Bookmark> two = {logBookmark("bm_1", "Repeater", hz, "100.0"),
                                       logBookmark("bm_2", "Net", hz, "88.5"),
                                       logBookmark("bm_3", "Elsewhere", hz + 12'500, "88.5")};
    const std::vector<Bookmark> one = {logBookmark("bm_1", "Repeater", hz, "100.0")};
    // A group needs at least two bookmarks on exactly the tuned frequency; one alone, nothing
    // tuned, or a single hertz off gives none.
    EXPECT_FALSE(LogRows::mergedGroup(hz, one));
    EXPECT_FALSE(LogRows::mergedGroup(std::nullopt, two));
    EXPECT_FALSE(LogRows::mergedGroup(hz + 1, two));
    ASSERT_TRUE(LogRows::mergedGroup(hz, two));
    EXPECT_EQ(LogRows::mergedGroup(hz, two)->entries().size(), 2u);

    // Three finished: 88.5 heard, then 123.0 (no bookmark's), then no tone; then 88.5 on the air.
    TransmissionLog log("chn_1");
    const double tones[] = {88.5, 123.0, 0};
    for (int i = 0; i < 3; ++i) {
        const uint64_t start = 10'000 * uint64_t(i + 1);
        log.fold(logOpens(start), kRate);
        // 0 stands for a transmission in which no tone was heard.
        if (tones[i] != 0) {
            log.fold(logCtcss(start + 100, tones[i]), kRate);
        }
        log.fold(logCloses(start + 1000, 1000, 15), kRate);
    }
    log.fold(logOpens(50'000), kRate);
    log.fold(logCtcss(50'100, 88.5), kRate);

    LogRows::Inputs in;
    in.log = &log;
    in.group = LogRows::mergedGroup(hz, two);
    const auto rows = LogRows::rows(in, 5);
    ASSERT_EQ(rows.size(), 4u);
    // Rows run newest first, so this list is the reverse of the folding order. A heard tone picks
    // the bookmark that stores it; with no tone, or one that no bookmark has, the group's first
    // entry gives the name, while the tone text still shows what was heard.
    const struct {
        const char* name;
        std::string tone;
    } expected[] = {
        {"Net", " \u00b7 PL 88.5"}, // on the air
        {"Repeater", ""},           // newest finished: no tone, the group's first
        {"Repeater", " \u00b7 PL 123.0"},
        {"Net", " \u00b7 PL 88.5"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(LogRows::toneText(rows[i].tone), expected[i].tone);
    }
    // The signal word stays for the tooltip under the name.
    EXPECT_EQ(rows[1].signal, "Fair");

    // This frequency has one bookmark in the list, so there is no group and the rows go without
    // names.
    in.group = LogRows::mergedGroup(hz, one);
    for (const auto& r : LogRows::rows(in, 5)) {
        EXPECT_FALSE(r.name);
    }
}

// The section looks the group up through the store's index by frequency: the same group as the
// list gives, and none wherever the list has none.
TEST(app_inspector_log, TheStoresMergedGroupIsTheListsOne) {
    constexpr uint64_t hz = 446'062'500;
    // A writable array, not a pointer to a literal, because mkdtemp writes the chosen name over
    // the X characters.
    char tmpl[] = "/tmp/app-inspector-log-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    {
        // The store lives in an inner scope, so it is destroyed before its directory is removed.
        BookmarkStore store(dir + "/bookmarks.json");
        store.load();
        store.add("Repeater", hz, v1::NFM, 12'500);
        store.add("Elsewhere", hz + 12'500, v1::NFM, 12'500);
        store.add("Net", hz, v1::NFM, 12'500);
        store.add("Club", hz, v1::NFM, 12'500);
        // Four lookups: a frequency with three bookmarks, one with a single bookmark, one with
        // none, and nothing tuned.
        const std::vector<std::optional<uint64_t>> at = {hz, hz + 12'500, hz + 1, std::nullopt};
        for (const auto& tuned : at) {
            const auto indexed = LogRows::mergedGroup(tuned, store);
            const auto listed = LogRows::mergedGroup(tuned, store.list());
            // Both sides must agree on whether there is a group before either is dereferenced; the
            // loop then compares the order of the entries too, since the first one names the rows
            // without a matching tone.
            ASSERT_EQ(indexed.has_value(), listed.has_value()) << tuned.value_or(0);
            if (listed) {
                ASSERT_EQ(indexed->entries().size(), listed->entries().size());
                for (size_t i = 0; i < listed->entries().size(); ++i) {
                    EXPECT_EQ(indexed->entries()[i].ID, listed->entries()[i].ID);
                }
            }
        }
        // Without this the loop above would also pass if both sides never found a group.
        ASSERT_TRUE(LogRows::mergedGroup(hz, store));
        EXPECT_EQ(LogRows::mergedGroup(hz, store)->entries().size(), 3u);
    }
    std::filesystem::remove_all(dir);
}
// The start marker gives the first word whatever its kind, so off and on is as possible as on and
// off.
TEST(app_inspector_log, MarkerWordsNameTheStartMarkerFirst) {
    const struct {
        std::optional<Marker> start;
        std::optional<Marker> end;
        std::optional<std::string> words;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {Marker::recordingOn, std::nullopt, "Cut by recording on"},
        {std::nullopt, Marker::recordingOff, "Cut by recording off"},
        {Marker::recordingOn, Marker::recordingOff, "Cut by recording on and off"},
        {Marker::recordingOff, Marker::recordingOn, "Cut by recording off and on"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogRows::markerWords(c.start, c.end), c.words);
    }
    // A recording switched on and off during one transmission cuts out a period with both markers.
    TransmissionLog log("chn_1");
    // The marks cut this transmission in three: 1000 to 1500, 1500 to 2500 and 2500 to 3000. The
    // middle one starts at the first mark and ends at the second, so it carries both. The close
    // still gives the full 2000 samples.
    log.fold(logOpens(1000), kRate);
    ASSERT_TRUE(log.mark(Marker::recordingOn, {"cap_1", 1500}, kRate));
    ASSERT_TRUE(log.mark(Marker::recordingOff, {"cap_1", 2500}, kRate));
    log.fold(logCloses(3000, 2000), kRate);
    LogRows::Inputs in;
    in.log = &log;
    const auto rows = LogRows::rows(in, 5);
    ASSERT_FALSE(rows.empty());
    const auto both = std::find_if(rows.begin(), rows.end(), [](const LogRows::Row& r) {
        return r.start && r.start->sampleIndex == 1500;
    });
    // The iterator is dereferenced next, so a missing row has to stop the test here.
    ASSERT_NE(both, rows.end());
    EXPECT_EQ(LogRows::markerWords(both->startMarker, both->endMarker), "Cut by recording on and off");
}

// A transmission that is still open counts as content: the empty text disappears as soon as one
// starts, not when the first one ends.
TEST(app_inspector_log, EmptyTextsSayWhetherThereIsAChannel) {
    EXPECT_EQ(LogRows::emptyWords(nullptr), "No channel.");
    const TransmissionLog empty("chn_1");
    EXPECT_EQ(LogRows::emptyWords(&empty),
              "Nothing yet. A transmission is logged when the squelch closes behind it.");
    const TransmissionLog onAir = logOf(0, true);
    EXPECT_EQ(LogRows::emptyWords(&onAir), std::nullopt);
    const TransmissionLog finished = logOf(1, false);
    EXPECT_EQ(LogRows::emptyWords(&finished), std::nullopt);
}

TEST(app_inspector_log, TimesAndDayWordsFollowTheWallClockWhenThereIsOne) {
    // 2025-07-01 12:00:00 UTC at sample 0 of cap_1.
    const WallTime zero = WallTime(std::chrono::seconds(1'751'371'200));
    // At 1000 samples a second an index is a count of milliseconds, so it can be added to the zero
    // time as it is. Another capture has no known wall time.
    const auto wall = [&](const SampleTime& t) -> std::optional<WallTime> {
        if (t.captureID != "cap_1") {
            return std::nullopt;
        }
        return zero + std::chrono::milliseconds(t.sampleIndex);
    };
    const auto noWall = [](const SampleTime&) -> std::optional<WallTime> { return std::nullopt; };
    // Puts the newest sample at 100000, 100 seconds in; an index beyond it has no age.
    const auto ago = [](const SampleTime& t) -> std::optional<double> {
        if (t.sampleIndex > 100'000) {
            return std::nullopt;
        }
        return (100'000.0 - double(t.sampleIndex)) / 1000.0;
    };
    // The wall clock wins although an age is available as well. Without it the age is used:
    // (100000 - 17000) / 1000 = 83 s, shown as minus 1:23. With neither, also when both functions
    // are empty, a dash remains.
    EXPECT_EQ(LogRows::timeWords({"cap_1", 83'000}, wall, ago),
              WallClock::hms(zero + std::chrono::seconds(83)));
    EXPECT_EQ(LogRows::timeWords({"cap_1", 17'000}, noWall, ago), minus + "1:23");
    EXPECT_EQ(LogRows::timeWords({"cap_1", 200'000}, noWall, ago), dash);
    EXPECT_EQ(LogRows::timeWords({"cap_1", 17'000}, {}, {}), dash);

    const Calendar utc{};
    const TransmissionLog finished = logOf(2, false);
    const TransmissionLog onAir = logOf(0, true);
    const TransmissionLog empty("chn_1");
    // The day goes by calendar date, not by hours passed: the open transmission began ten seconds
    // after noon on 1 July, so at noon on 2 July it is under 24 hours old and yet reads yesterday.
    // Without a wall time or a transmission the words are empty.
    EXPECT_EQ(LogRows::dayWords(&finished, wall, zero + std::chrono::hours(1), utc), "today");
    EXPECT_EQ(LogRows::dayWords(&onAir, wall, zero + std::chrono::hours(24), utc), "yesterday");
    EXPECT_EQ(LogRows::dayWords(&finished, noWall, zero, utc), "");
    EXPECT_EQ(LogRows::dayWords(&empty, wall, zero, utc), "");
    EXPECT_EQ(LogRows::dayWords(nullptr, wall, zero, utc), "");

    // The rows take the same times: the wall clock, else the time before the newest sample.
    LogRows::Inputs in;
    in.log = &finished;
    in.wallTime = noWall;
    in.secondsAgo = ago;
    const auto rows = LogRows::rows(in, 5);
    ASSERT_EQ(rows.size(), 2u);
    // The newer start, 20000, is 80 s before the newest sample and the older, 10000, is 90 s
    // before it.
    EXPECT_EQ(rows[0].time, minus + "1:20");
    EXPECT_EQ(rows[1].time, minus + "1:30");
}

// A row counts as playing when both the part's address and the row that started it match, the row
// by capture and index. A part started from the library has no row, so no row shows it as playing.
TEST(app_inspector_log, KeptPartsGetAPlayButtonAndOnlyTheirOwnRowPlays) {
    const TransmissionLog log = logOf(3, false); // starts 30 000, 20 000, 10 000
    const std::map<uint64_t, std::string> kept = {{30'000, "corv://recordings/job_a/2"},
                                                  {20'000, "corv://recordings/job_a/1"}};
    // Looks parts up by start index alone, enough here because the whole log is one capture. The
    // oldest transmission, at 10000, has no entry and stays without a part.
    const auto keptPart = [&](const Transmission& t) -> std::optional<std::string> {
        const auto it = kept.find(t.start.sampleIndex);
        return it == kept.end() ? std::nullopt : std::optional(it->second);
    };
    const auto rowStart = [](const std::string& capture, uint64_t index) {
        v1::SampleTime t;
        t.set_capture_id(capture);
        t.set_sample_index(index);
        return t;
    };
    // playing lists the two rows with kept parts, newest first. Progress is limited to 1, so 1.7
    // is shown as 1.0, and it may be missing while a part plays.
    const struct {
        const char* what;
        std::optional<std::string> uri;
        std::optional<v1::SampleTime> row;
        std::optional<double> progress;
        std::vector<bool> playing;
        std::optional<double> shownProgress;
    } cases[] = {
        {"nothing plays", std::nullopt, std::nullopt, std::nullopt, {false, false}, std::nullopt},
        {"its part from its row",
         "corv://recordings/job_a/2",
         rowStart("cap_1", 30'000),
         0.4,
         {true, false},
         0.4},
        {"progress past the end",
         "corv://recordings/job_a/2",
         rowStart("cap_1", 30'000),
         1.7,
         {true, false},
         1.0},
        {"the same index of another capture",
         "corv://recordings/job_a/2",
         rowStart("cap_2", 30'000),
         0.4,
         {false, false},
         std::nullopt},
        {"its part from the library",
         "corv://recordings/job_a/2",
         std::nullopt,
         0.4,
         {false, false},
         std::nullopt},
        {"another part from this row",
         "corv://recordings/job_a/1",
         rowStart("cap_1", 30'000),
         0.4,
         {false, false},
         std::nullopt},
        {"the older row's part",
         "corv://recordings/job_a/1",
         rowStart("cap_1", 20'000),
         std::nullopt,
         {false, true},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PartPlayback playback;
        playback.playingURI = c.uri;
        playback.playingRowStart = c.row;
        LogRows::Inputs in;
        in.log = &log;
        in.keptPart = keptPart;
        in.playback = &playback;
        in.playbackProgress = c.progress;
        const auto rows = LogRows::rows(in, 5);
        ASSERT_EQ(rows.size(), 3u);
        // Only the first two rows have kept parts; the third is checked after the loop.
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rows[i].trailing, Trailing::part);
            EXPECT_EQ(rows[i].timeInk, Ink::ink);
            EXPECT_EQ(rows[i].lengthInk, Ink::ink);
            ASSERT_TRUE(rows[i].part);
            EXPECT_EQ(rows[i].part->uri, kept.at(rows[i].start->sampleIndex));
            // The part carries its row's capture and index, which is what a later playingRowStart
            // is compared with.
            EXPECT_EQ(rows[i].part->row.capture_id(), "cap_1");
            EXPECT_EQ(rows[i].part->row.sample_index(), rows[i].start->sampleIndex);
            EXPECT_EQ(rows[i].part->playing, c.playing[i]);
            // A row that isn't playing shows no progress, even when the inputs hold one for
            // another row.
            EXPECT_EQ(rows[i].part->progress, c.playing[i] ? c.shownProgress : std::nullopt);
        }
        // Without a kept part: grey, nothing to play.
        EXPECT_EQ(rows[2].trailing, Trailing::empty);
        EXPECT_FALSE(rows[2].part);
        EXPECT_EQ(rows[2].timeInk, Ink::inkTertiary);
        EXPECT_EQ(rows[2].lengthInk, Ink::inkTertiary);
    }
}

TEST(app_inspector_log, TheSwitchFollowsAHeldClickAndItsWordsFollowTheJob) {
    using Clock = RecordSwitchClick::Clock;
    constexpr uint64_t hz = 446'062'500;
    // A fixed time, one hour after the clock's epoch, so that ages come out exact and the 3 s
    // limit can be tested on its edge.
    const Clock::time_point now = Clock::time_point(std::chrono::hours(1));
    const auto click = [&](bool on, std::chrono::milliseconds age, v1::DemodMode mode = v1::NFM) {
        return RecordSwitchClick{hz, mode, on, now - age};
    };
    const auto job = [](v1::JobState state, std::string detail = {}) {
        // The job records the same frequency the cases tune to. Its creation time is fixed, so the
        // status line built from it can be compared as text.
        v1::Job j;
        j.set_job_id("job_7");
        j.set_state(state);
        j.set_status_detail(std::move(detail));
        j.set_created_at_ns(1'751'371'200'000'000'000);
        j.mutable_record()->set_frequency_hz(446'062'500);
        return j;
    };
    const std::string record = "Record this channel while its squelch is open (Ctrl+R). The daemon keeps "
                               "recording after the window closes.";
    const std::string stop = "Stop recording job_7 (Ctrl+R); its parts stay on disk";
    const std::string explanation = "Each transmission becomes a part, cut at dead air.";
    // Taken from the function itself instead of written out, so these cases check which line is
    // chosen; the assertion below pins just its ending.
    const std::string running = Recordings::statusLine(job(v1::RUNNING), nullptr, nullptr);
    ASSERT_TRUE(running.ends_with(". Keeps going if you tune away."));
    // A held click overrides the job's state while it is younger than 3 s: 2900 ms still counts,
    // 3000 ms does not. It must match the tuned mode, but a click with the mode unspecified fits
    // as well. With nothing tuned the switch is off and disabled whatever is held.
    const struct {
        const char* what;
        std::optional<uint64_t> tuned;
        std::optional<v1::Job> job;
        std::optional<RecordSwitchClick> held;
        bool on;
        bool enabled;
        std::string tooltip;
        std::string status;
        RecordSwitchWords::Ink ink;
    } cases[] = {
        {"nothing tuned", std::nullopt, std::nullopt, std::nullopt, false, false, record, explanation,
         RecordSwitchWords::Ink::tertiary},
        {"nothing tuned, a click held", std::nullopt, std::nullopt,
         click(true, std::chrono::milliseconds(100)), false, false, record, explanation,
         RecordSwitchWords::Ink::tertiary},
        {"tuned, no job", hz, std::nullopt, std::nullopt, false, true, record, explanation,
         RecordSwitchWords::Ink::tertiary},
        {"a click on, under 3 s old", hz, std::nullopt, click(true, std::chrono::milliseconds(2900)), true,
         true, record, explanation, RecordSwitchWords::Ink::tertiary},
        {"a click on, 3 s old", hz, std::nullopt, click(true, std::chrono::milliseconds(3000)), false, true,
         record, explanation, RecordSwitchWords::Ink::tertiary},
        {"a click on for another mode", hz, std::nullopt, click(true, std::chrono::milliseconds(100), v1::AM),
         false, true, record, explanation, RecordSwitchWords::Ink::tertiary},
        {"a click on, mode unspecified", hz, std::nullopt,
         click(true, std::chrono::milliseconds(100), v1::DEMOD_MODE_UNSPECIFIED), true, true, record,
         explanation, RecordSwitchWords::Ink::tertiary},
        {"running", hz, job(v1::RUNNING), std::nullopt, true, true, stop, running,
         RecordSwitchWords::Ink::tertiary},
        {"degraded with a detail", hz, job(v1::DEGRADED, "<b>dropping</b> samples & more"), std::nullopt,
         true, true, stop, "<b>dropping</b> samples & more", RecordSwitchWords::Ink::caution},
        {"degraded without a detail", hz, job(v1::DEGRADED), std::nullopt, true, true, stop, running,
         RecordSwitchWords::Ink::caution},
        {"running, a click off", hz, job(v1::RUNNING), click(false, std::chrono::milliseconds(100)), false,
         true, stop, running, RecordSwitchWords::Ink::tertiary},
        {"degraded, a click off", hz, job(v1::DEGRADED, "slow disk"),
         click(false, std::chrono::milliseconds(100)), false, true, stop, "slow disk",
         RecordSwitchWords::Ink::caution},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // As the session computes the position for each drawing.
        const bool shown = RecordSwitchClick::shown(c.held, c.tuned, v1::NFM, c.job.has_value(), now);
        // The position and the words are passed separately, so a click off moves the switch at
        // once while the tooltip and status still describe the running job. A degraded job turns
        // the ink to caution and shows its detail, or the usual running line if it has none.
        const auto w = RecordSwitchWords::of(shown, c.tuned.has_value(), c.job, nullptr, nullptr);
        EXPECT_EQ(w.on, c.on);
        EXPECT_EQ(w.enabled, c.enabled);
        EXPECT_EQ(w.tooltip, c.tooltip);
        EXPECT_EQ(w.status, c.status);
        EXPECT_EQ(w.statusInk, c.ink);
    }
    // The recording's manifest adds its parts and size.
    RecordingManifest m;
    m.jobID = "job_7";
    // Two parts with default values are enough: the words have to show their count, and the rest
    // of the line is not compared.
    m.parts.resize(2);
    const auto withParts = RecordSwitchWords::of(true, true, job(v1::RUNNING), &m, nullptr);
    EXPECT_NE(withParts.status.find("2 parts"), std::string::npos) << withParts.status;
}

} // namespace
} // namespace inspector_log
} // namespace corvane::app
