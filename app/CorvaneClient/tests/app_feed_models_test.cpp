/*
 * Drives three feed models by hand, with built messages and rows in place of live streams. For
 * each, follow compares the wanted source with the one already followed and answers keep, restart
 * or stop; the messages then go in through fold, or through ingest and meterChanged for the audio
 * bars. The tests check the state left behind and the exact log lines, which a Logged sink
 * collects. Order matters throughout: a model has to be subscribed, or have followed a target,
 * before a later follow can answer keep. Times are sample indexes, turned into seconds by a
 * capture rate of 48,000.
 */
#include "CorvaneClient/Display/FeedModels.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace corvane::app {
namespace {

using corvane::app::testing::kLocaleSet;

namespace v1 = corvane::v1;

// Collects log lines as "category: message". The function from sink() captures this, so a Logged
// must stay in place and outlive every call the model makes to it; the tests therefore declare it
// before the model.
struct Logged {
    std::vector<std::string> lines;
    FeedLog sink() {
        // Both views are copied into a new string, since they need not be valid after the call
        // returns.
        return [this](std::string_view category, std::string_view message) {
            lines.push_back(std::string(category) + ": " + std::string(message));
        };
    }
};

v1::TelemetryMsg telemetryAt(uint64_t sample) {
    v1::TelemetryMsg m;
    m.mutable_time()->set_capture_id("cap_1");
    m.mutable_time()->set_sample_index(sample);
    return m;
}

// The fixed readings are chosen for the log text. For example, an SNR of 12.25 lies exactly
// between two one-decimal values and is expected to print as 12.2.
v1::TelemetryMsg meterAt(uint64_t sample, bool open, double power = -60) {
    v1::TelemetryMsg m = telemetryAt(sample);
    m.mutable_meter()->set_channel_id("chan_1");
    m.mutable_meter()->set_power_dbfs(power);
    m.mutable_meter()->set_snr_db(12.25);
    m.mutable_meter()->set_audio_dbfs(-20);
    m.mutable_meter()->set_squelch_open(open);
    return m;
}

// For a close, duration is the length in samples of the transmission that ended; openings in these
// tests pass 0.
v1::TelemetryMsg squelchAt(uint64_t sample, bool open, uint64_t duration) {
    v1::TelemetryMsg m = telemetryAt(sample);
    m.mutable_squelch()->set_channel_id("chan_1");
    m.mutable_squelch()->set_open(open);
    m.mutable_squelch()->set_duration_samples(duration);
    return m;
}

// Each reading has more digits than the log shows, so rounding is tested too: 88.5 + 0.04 prints
// as 88.5, 412.6 as 413, 18.4 as 18 and 0.876 as 0.88.
v1::TelemetryMsg toneAt(uint64_t sample, v1::SubAudibleKind kind, double standardHz, uint32_t dcs = 0) {
    v1::TelemetryMsg m = telemetryAt(sample);
    auto* t = m.mutable_sub_audible();
    t->set_channel_id("chan_1");
    t->set_kind(kind);
    t->set_standard_tone_hz(standardHz);
    t->set_tone_hz(standardHz + 0.04);
    t->set_dcs_code(dcs);
    t->set_deviation_hz(412.6);
    t->set_tone_snr_db(18.4);
    t->set_confidence(0.876);
    return m;
}

// --- Capture level ---

TEST(CaptureLevelModelTest, FollowTable) {
    ASSERT_TRUE(kLocaleSet);
    struct Case {
        const char* name;
        std::optional<std::string> id;
        bool connected;
        bool streamHeld;
        FeedFollow want;
    };
    // The first two rows pass identical arguments on purpose: follow is told only whether a stream
    // is held, so one that ended or failed but is still held is kept and not restarted.
    for (const Case& c : {Case{"same capture, running", "cap_1", true, true, FeedFollow::keep},
                          Case{"same capture, ended or failed", "cap_1", true, true, FeedFollow::keep},
                          Case{"same capture, no task", "cap_1", true, false, FeedFollow::restart},
                          Case{"another capture", "cap_2", true, true, FeedFollow::restart},
                          Case{"no capture", std::nullopt, true, true, FeedFollow::stop},
                          Case{"no connection", "cap_1", false, true, FeedFollow::stop}}) {
        SCOPED_TRACE(c.name);
        CaptureLevelModel m;
        m.subscribe("cap_1");
        EXPECT_EQ(m.follow(c.id, c.connected, c.streamHeld), c.want);
    }
}

TEST(CaptureLevelModelTest, ReportsFoldAndOtherKindsAreSkipped) {
    CaptureLevelModel m;
    m.subscribe("cap_1");
    // fold returns whether the message was a level report. A meter returns false and must leave
    // level unset.
    EXPECT_FALSE(m.fold(meterAt(10, true)));
    EXPECT_FALSE(m.level);
    v1::TelemetryMsg report = telemetryAt(48'000);
    report.mutable_capture_level()->set_clipped_samples(3);
    report.mutable_capture_level()->set_total_samples(24'000);
    EXPECT_TRUE(m.fold(report));
    ASSERT_TRUE(m.level);
    EXPECT_EQ(m.level->clipped_samples(), 3u);
    EXPECT_EQ(m.time->sample_index(), 48'000u);
    // Another capture starts without a report; a failure stays across it.
    m.error = CorvaneError(CorvaneError::unavailable, "gone");
    m.subscribe("cap_2");
    EXPECT_FALSE(m.level);
    EXPECT_FALSE(m.time);
    EXPECT_EQ(m.capture, "cap_2");
    EXPECT_TRUE(m.error);
    // The request names one capture and one message type, so only level reports are asked for.
    const auto s = CaptureLevelModel::subscription("cap_2");
    EXPECT_EQ(s.capture_id(), "cap_2");
    ASSERT_EQ(s.types_size(), 1);
    EXPECT_EQ(s.types(0), v1::CAPTURE_LEVEL);
}

// --- Channel telemetry ---

ChannelTelemetryModel::Target target(std::string channel, int64_t offset, uint64_t centre,
                                     v1::DemodMode mode = v1::NFM) {
    ChannelTelemetryModel::Target t;
    t.channelID = std::move(channel);
    t.offsetHz = offset;
    t.centerHz = centre;
    t.mode = mode;
    t.captureRate = 48'000;
    return t;
}

TEST(ChannelTelemetryModelTest, FollowKeepsTheStreamAndSwitchesLogs) {
    Logged log;
    ChannelTelemetryModel m;
    m.log = log.sink();
    // follow does more than answer: it also records the channel and makes a log current. That log
    // is keyed by the tuned frequency, centre plus offset, here 446,000,000 + 6,250 = 446,006,250
    // Hz.
    EXPECT_EQ(m.follow(target("chan_1", 6'250, 446'000'000), true, false), FeedFollow::restart);
    EXPECT_EQ(m.channel, "chan_1");
    ASSERT_TRUE(m.logs.current());
    EXPECT_EQ(m.logs.current()->frequencyHz, 446'006'250u);
    // A log switch before any message leaves tunedAt empty; the first message sets both times.
    EXPECT_FALSE(m.tunedAt);
    m.fold(meterAt(100, false));
    EXPECT_EQ(m.tunedAt->sample_index(), 100u);
    m.fold(meterAt(200, false));
    EXPECT_EQ(m.tunedAt->sample_index(), 100u);
    EXPECT_EQ(m.newestTime->sample_index(), 200u);
    log.lines.clear();

    // A new offset on the same channel: the stream stays and the log moves, said once.
    EXPECT_EQ(m.follow(target("chan_1", 12'500, 446'000'000), true, true), FeedFollow::keep);
    EXPECT_EQ(m.logs.current()->frequencyHz, 446'012'500u);
    // The new tuning dates from the newest message, sample 200, not from the first one at 100.
    EXPECT_EQ(m.tunedAt->sample_index(), 200u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "telemetry: retuned to 446012500 Hz NFM; its log has 0 transmissions, 2 logs kept");
    // The app's own centre move with the same offset is no retune.
    auto moving = target("chan_1", 12'500, 447'000'000);
    // Without this flag the target would read as 447,000,000 + 12,500 = 447,012,500 Hz and open
    // another log. While the centre is moving, the old frequency must stay.
    moving.centreMoveInFlight = true;
    EXPECT_EQ(m.follow(moving, true, true), FeedFollow::keep);
    EXPECT_EQ(m.logs.current()->frequencyHz, 446'012'500u);
    // Another mode at the same frequency is another log.
    EXPECT_EQ(m.follow(target("chan_1", 12'500, 446'000'000, v1::AM), true, true), FeedFollow::keep);
    EXPECT_EQ(log.lines.back(), "telemetry: retuned to 446012500 Hz AM; its log has 0 transmissions, 3 logs kept");

    // Another channel goes through a stop, which leaves no current log: no "retuned" line.
    log.lines.clear();
    // The restart also clears the newest time and the meter, so readings of chan_1 cannot appear
    // under chan_2.
    EXPECT_EQ(m.follow(target("chan_2", 0, 446'000'000), true, true), FeedFollow::restart);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(m.newestTime);
    EXPECT_FALSE(m.meter);
    // No channel or no connection: stop.
    EXPECT_EQ(m.follow(target("chan_2", 0, 446'000'000), false, true), FeedFollow::stop);
    ChannelTelemetryModel::Target none;
    EXPECT_EQ(m.follow(none, true, true), FeedFollow::stop);
}

TEST(ChannelTelemetryModelTest, TonesAreLoggedWhenTheirWordsChange) {
    struct Step {
        v1::TelemetryMsg message;
        const char* line; // "" for none
    };
    // The steps build on each other, as a line is due only when the text differs from the last
    // one. Step four has a CTCSS kind but a standard tone of 0, so it still counts as no tone and
    // stays silent. Step five shows that the DCS code is printed in decimal, padded to three
    // digits: 23 becomes 023.
    const std::vector<Step> steps = {
        {toneAt(10, v1::SUB_AUDIBLE_CTCSS, 88.5),
         "telemetry: PL 88.5 Hz (measured 88.5, dev 413 Hz, tone/band 18 dB)"},
        {toneAt(20, v1::SUB_AUDIBLE_CTCSS, 88.5), ""},
        {toneAt(30, v1::SUB_AUDIBLE_NONE, 0), "telemetry: no tone (SUB_AUDIBLE_NONE)"},
        {toneAt(40, v1::SUB_AUDIBLE_CTCSS, 0), ""},
        {toneAt(50, v1::SUB_AUDIBLE_DCS, 0, 23), "telemetry: DCS 023 (dev 413 Hz, confidence 0.88)"},
    };
    Logged log;
    ChannelTelemetryModel m;
    m.log = log.sink();
    m.follow(target("chan_1", 0, 446'000'000), true, false);
    log.lines.clear();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.message.ShortDebugString());
        // Counting before and after each fold catches an unexpected line as well as a missing one.
        const size_t before = log.lines.size();
        m.fold(s.message);
        if (std::string(s.line).empty()) {
            EXPECT_EQ(log.lines.size(), before);
        } else {
            ASSERT_EQ(log.lines.size(), before + 1);
            EXPECT_EQ(log.lines.back(), s.line);
        }
    }
}

TEST(ChannelTelemetryModelTest, MetersCallBackAndLogOneIn300) {
    Logged log;
    ChannelTelemetryModel m;
    m.log = log.sink();
    std::vector<double> seconds;
    // The callback gets the meter's time in seconds, sample index over capture rate: the first is
    // 4,800 / 48,000 = 0.1.
    m.onMeter = [&](const v1::Meter&, double s) { seconds.push_back(s); };
    m.follow(target("chan_1", 0, 446'000'000), true, false);
    // 301 is the smallest count that shows the interval: one line for the first meter and one more
    // after 300 others, while the callback runs for all 301.
    for (uint64_t i = 1; i <= 301; ++i) {
        m.fold(meterAt(i * 4'800, false));
    }
    ASSERT_EQ(seconds.size(), 301u);
    EXPECT_DOUBLE_EQ(seconds[0], 0.1);
    EXPECT_EQ(m.meters, 301);
    std::vector<std::string> meterLines;
    for (const auto& l : log.lines) {
        if (l.starts_with("meter: ")) {
            meterLines.push_back(l);
        }
    }
    ASSERT_EQ(meterLines.size(), 2u);
    EXPECT_EQ(meterLines[0],
              "meter: power -60.0 dBFS, snr 12.2 dB, audio -20.0 dBFS, freq error 0 Hz, deviation 0 Hz, squelch closed");
    // With no capture rate the seconds are not a number.
    auto rateless = target("chan_1", 0, 446'000'000);
    // Dividing 1 by a rate of 0 would give infinity, so the NaN expected below needs the zero rate
    // to be handled by itself.
    rateless.captureRate = 0;
    m.follow(rateless, true, true);
    m.fold(meterAt(1, true));
    EXPECT_TRUE(std::isnan(seconds.back()));
}

TEST(ChannelTelemetryModelTest, ASquelchCloseNamesTheTransmissionsTone) {
    Logged log;
    ChannelTelemetryModel m;
    m.log = log.sink();
    // The model has to follow a channel first, since a transmission is kept in the current log and
    // the suffix on the closing line depends on it being kept.
    m.follow(target("chan_1", 0, 446'000'000), true, false);
    m.fold(squelchAt(48'000, true, 0));
    m.fold(toneAt(50'000, v1::SUB_AUDIBLE_CTCSS, 88.5));
    log.lines.clear();
    // The transmission runs from 48,000 to 96,000, one second, and the tone at 50,000 falls inside
    // it, so the closing line carries that tone.
    m.fold(squelchAt(96'000, false, 48'000));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "telemetry: transmission ended after 48000 samples · PL 88.5");
    // Too short for the log to keep (under 0.25 s): the line has no suffix.
    m.fold(squelchAt(100'000, true, 0));
    // 1,000 samples at 48,000 per second last about 0.02 s; the 0.25 s limit is 12,000 samples.
    m.fold(squelchAt(101'000, false, 1'000));
    EXPECT_EQ(log.lines.back(), "telemetry: transmission ended after 1000 samples");
    // A close of no length writes nothing.
    const size_t n = log.lines.size();
    m.fold(squelchAt(102'000, false, 0));
    EXPECT_EQ(log.lines.size(), n);
}

TEST(ChannelTelemetryModelTest, MarkWithoutACurrentLogChangesNothing) {
    ChannelTelemetryModel m;
    // No target was followed, so there is no log to mark. mark must return false and must not
    // create one, which the count of 0 confirms.
    EXPECT_FALSE(m.mark(Transmission::Marker::recordingOn, telemetryAt(10).time()));
    EXPECT_EQ(m.logs.count(), 0u);
    const auto s = ChannelTelemetryModel::subscription("chan_1");
    EXPECT_EQ(s.channel_id(), "chan_1");
    ASSERT_EQ(s.types_size(), 3);
    EXPECT_EQ(s.types(0), v1::METER);
    EXPECT_EQ(s.types(1), v1::SQUELCH_TRANSITION);
    EXPECT_EQ(s.types(2), v1::SUB_AUDIBLE);
}

// --- Audio levels ---

v1::Channel feedChannel(std::string id, v1::DemodMode mode) {
    v1::Channel c;
    c.set_channel_id(std::move(id));
    c.set_mode(mode);
    return c;
}

// Each row changes one input against a model already subscribed to chan_1 in NFM at 48,000. Rate,
// mode and channel each force a restart, while RAW_IQ stops the feed even with a stream held.
TEST(AudioLevelsModelTest, FollowTable) {
    struct Case {
        const char* name;
        std::optional<v1::Channel> held;
        uint64_t rate;
        bool shown;
        bool connected;
        bool streamHeld;
        FeedFollow want;
    };
    const auto nfm = feedChannel("chan_1", v1::NFM);
    for (const Case& c :
         {Case{"unchanged", nfm, 48'000, true, true, true, FeedFollow::keep},
          Case{"ended and released", nfm, 48'000, true, true, false, FeedFollow::restart},
          Case{"another rate", nfm, 96'000, true, true, true, FeedFollow::restart},
          Case{"another mode", feedChannel("chan_1", v1::AM), 48'000, true, true, true, FeedFollow::restart},
          Case{"another channel", feedChannel("chan_2", v1::NFM), 48'000, true, true, true,
               FeedFollow::restart},
          Case{"raw IQ", feedChannel("chan_1", v1::RAW_IQ), 48'000, true, true, true, FeedFollow::stop},
          Case{"hidden", nfm, 48'000, false, true, true, FeedFollow::stop},
          Case{"no channel", std::nullopt, 48'000, true, true, true, FeedFollow::stop},
          Case{"no connection", nfm, 48'000, true, false, true, FeedFollow::stop}}) {
        SCOPED_TRACE(c.name);
        AudioLevelsModel m;
        // Set before follow, because a rate different from the stored one is itself a reason to
        // restart; without it the unchanged row would not give keep.
        m.captureRate = 48'000;
        m.subscribe(nfm);
        EXPECT_EQ(m.follow(c.held, c.rate, c.shown, c.connected, c.streamHeld), c.want);
        // The new rate is stored whatever the answer, including stop.
        EXPECT_EQ(m.captureRate, c.rate);
    }
}

// Gives all 1,024 bins the same level, so a bar's result does not depend on which bins it covers.
FFTRow audioRow(uint64_t sample, float level) {
    FFTRow r;
    r.time.set_sample_index(sample);
    r.levelsDB.assign(1024, level);
    return r;
}

TEST(AudioLevelsModelTest, RowsFoldOnlyWhileTheSquelchIsOpen) {
    AudioLevelsModel m;
    m.captureRate = 48'000;
    v1::StreamDescriptor d;
    d.mutable_fft()->set_bins(1024);
    d.set_span_hz(24'000);
    m.opened(d);
    // The bin width is the span over the bin count: 24,000 / 1,024 = 23.4375 Hz.
    EXPECT_DOUBLE_EQ(m.binHz, 24'000.0 / 1024);
    // Before any meter record rows fold.
    m.ingest(audioRow(48'000, -30));
    EXPECT_EQ(m.folded, 1);
    EXPECT_GT(m.storage[4].levelDB, -120);
    // A closed squelch rests every bar, each time.
    v1::Meter closed;
    closed.set_squelch_open(false);
    closed.set_audio_dbfs(-50);
    // Resting the bars counts as a fold although no row came in, so folded goes from 1 to 2 here
    // and to 3 on the repeat.
    m.meterChanged(closed);
    EXPECT_EQ(m.folded, 2);
    EXPECT_EQ(m.storage[4], LevelBar());
    m.meterChanged(closed);
    EXPECT_EQ(m.folded, 3);
    EXPECT_EQ(m.rmsDB, -50);
    // Counted, not folded.
    m.ingest(audioRow(96'000, -30));
    EXPECT_EQ(m.rows, 2);
    EXPECT_EQ(m.folded, 3);
    EXPECT_EQ(m.storage[4], LevelBar());
    v1::Meter open = closed;
    open.set_squelch_open(true);
    open.set_audio_dbfs(-12);
    open.set_audio_peak_dbfs(-3);
    // Opening the squelch does not fold by itself; the next row does, taking folded from 3 to 4.
    // The RMS and peak bars then take their levels from this meter, not from the row's bins.
    m.meterChanged(open);
    m.ingest(audioRow(144'000, -30));
    EXPECT_EQ(m.folded, 4);
    EXPECT_EQ(m.storage[AudioLevelsModel::rmsBar].levelDB, -12);
    EXPECT_EQ(m.storage[AudioLevelsModel::peakBar].levelDB, -3);
    // A row from before the bars' last time folds with no elapsed time and moves the time back.
    m.ingest(audioRow(96'000, -80));
    EXPECT_DOUBLE_EQ(m.storage[4].lastSeconds, 2.0);
    EXPECT_GT(m.storage[4].levelDB, -80);
}

TEST(AudioLevelsModelTest, NoBinsGiveTheFloorAndStoppingRestsEverything) {
    AudioLevelsModel m;
    v1::StreamDescriptor d;
    d.set_span_hz(24'000);
    // The descriptor has a span but no bin count, so the width must come out as 0 and not as a
    // division by zero. Rows are still accepted and give -120 in every band.
    m.opened(d);
    EXPECT_EQ(m.binHz, 0);
    m.ingest(audioRow(0, -10));
    for (double level : m.levels.levelsDB) {
        EXPECT_EQ(level, -120);
    }
    m.error = CorvaneError(CorvaneError::unavailable, "gone");
    m.rmsDB = -20;
    // Stopping clears the error too, unlike a new subscribe on the capture level model, which
    // keeps it.
    m.stopped();
    EXPECT_FALSE(m.error);
    EXPECT_FALSE(m.descriptor);
    EXPECT_TRUE(std::isnan(m.rmsDB));
    EXPECT_EQ(m.rows, 0);
    EXPECT_FALSE(m.squelchOpen);
}

// A stream that ends almost at once would otherwise be reopened in a tight loop. The wait is a
// full second, not the remainder: 0.3 s gives 1.0, not 0.7.
TEST(AudioLevelsModelTest, AnEndWithinASecondWaitsASecond) {
    struct Case {
        double lasted;
        double wait;
        const char* line;
    };
    for (const Case& c : {Case{0.3, 1.0, "feed: audio fft on chan_1: following again in 1 s"},
                          Case{10.0, 0.0, "feed: audio fft on chan_1: following again"}}) {
        Logged log;
        AudioLevelsModel m;
        m.log = log.sink();
        // Subscribing supplies the channel name that the second log line prints.
        m.subscribe(feedChannel("chan_1", v1::NFM));
        EXPECT_EQ(m.endedAfter(c.lasted), c.wait);
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_EQ(log.lines[0], "feed: audio fft stream ended after 0 rows");
        EXPECT_EQ(log.lines[1], c.line);
    }
}

} // namespace
} // namespace corvane::app
