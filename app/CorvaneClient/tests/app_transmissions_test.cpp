#include "CorvaneClient/Readings/Transmissions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

using Marker = Transmission::Marker;
using Key = TransmissionLogs::Key;
constexpr uint64_t kRate = 1000; // samples a second: indices read as milliseconds

v1::TelemetryMsg messageAt(uint64_t index, const std::string& capture = "cap_1") {
    v1::TelemetryMsg m;
    m.mutable_time()->set_capture_id(capture);
    m.mutable_time()->set_sample_index(index);
    return m;
}
v1::TelemetryMsg opens(uint64_t index, const std::string& channel = "chn_1") {
    auto m = messageAt(index);
    m.mutable_squelch()->set_channel_id(channel);
    m.mutable_squelch()->set_open(true);
    return m;
}
v1::TelemetryMsg closes(uint64_t index, uint64_t duration, const std::string& channel = "chn_1") {
    auto m = messageAt(index);
    auto* s = m.mutable_squelch();
    s->set_channel_id(channel);
    s->set_open(false);
    s->set_duration_samples(duration);
    s->set_peak_snr_db(30);
    s->set_peak_audio_dbfs(-6);
    return m;
}
v1::TelemetryMsg ctcss(uint64_t index, double hz, const std::string& channel = "chn_1") {
    auto m = messageAt(index);
    auto* s = m.mutable_sub_audible();
    s->set_channel_id(channel);
    s->set_kind(v1::SUB_AUDIBLE_CTCSS);
    s->set_standard_tone_hz(hz);
    s->set_tone_hz(hz + 0.1);
    return m;
}
v1::TelemetryMsg levelAt(uint64_t index, double snr, double audio, bool open = true) {
    auto m = messageAt(index);
    auto* s = m.mutable_meter();
    s->set_channel_id("chn_1");
    s->set_snr_db(snr);
    s->set_audio_dbfs(audio);
    s->set_squelch_open(open);
    return m;
}
SampleTime sample(uint64_t index, const std::string& capture = "cap_1") {
    return {capture, index};
}

TEST(TransmissionLogTest, OpeningsClosingsAndTones) {
    TransmissionLog log("chn_1");
    log.fold(opens(1000), kRate);
    log.fold(ctcss(1100, 88.5), kRate);
    log.fold(ctcss(1200, 100.0), kRate);  // the latest report wins
    log.fold(levelAt(1300, 45, -1), kRate); // peaks of a normal closing come from the closing itself
    EXPECT_EQ(log.timeOnAir(sample(1500)), 0.5);
    EXPECT_EQ(log.timeOnAir(sample(1500, "cap_2")), std::nullopt);
    EXPECT_EQ(log.heardTone(std::nullopt)->words(), "PL 100.0");
    log.fold(closes(3000, 2000), kRate);
    ASSERT_EQ(log.closed().size(), 1u);
    const Transmission& t = log.closed().front();
    EXPECT_EQ(t.start, sample(1000));
    EXPECT_EQ(t.end, sample(3000));
    EXPECT_EQ(t.seconds, 2.0);
    EXPECT_EQ(t.peakSNRDB, 30);
    EXPECT_EQ(t.peakAudioDBFS, -6);
    EXPECT_EQ(t.tone->words(), "PL 100.0");
    EXPECT_FALSE(log.onAir());
    EXPECT_EQ(log.heardTone(sample(3000))->words(), "PL 100.0");
    EXPECT_EQ(log.heardTone(sample(3001)), std::nullopt);

    log.fold(ctcss(4000, 123.0), kRate); // heard while idle: given to a closing whose opening was missed
    log.fold(closes(4500, 9000), kRate); // longer than the index: starts at sample 0
    EXPECT_EQ(log.closed().front().start, sample(0));
    EXPECT_EQ(log.closed().front().tone->words(), "PL 123.0");
    EXPECT_EQ(log.closed().front().seconds, 9.0);

    log.fold(ctcss(5000, 123.0), kRate);
    log.fold(opens(5100), kRate); // an opening forgets the idle tone
    log.fold(closes(6000, 900), kRate);
    EXPECT_EQ(log.closed().front().tone, std::nullopt);

    log.fold(opens(7000), kRate);
    log.fold(closes(7200, 200), kRate); // 0.2 s: dropped
    log.fold(opens(8000), kRate);
    log.fold(ctcss(8100, 100.0), kRate);
    log.fold(closes(8500, 0), kRate); // no length: nothing logged, the tone forgotten
    EXPECT_EQ(log.closed().size(), 3u);
    log.fold(closes(9500, 1000), kRate);
    EXPECT_EQ(log.closed().front().tone, std::nullopt);

    log.fold(opens(10000), 0);
    log.fold(closes(10100, 100), 0); // rate unknown: logged with NaN seconds
    EXPECT_TRUE(std::isnan(log.closed().front().seconds));

    log.fold(opens(1, "chn_other"), kRate); // another channel's telemetry is ignored
    EXPECT_FALSE(log.onAir());
}

TEST(TransmissionLogTest, KeepsTheNewestFifty) {
    TransmissionLog log("chn_1");
    for (uint64_t i = 1; i <= 51; ++i) {
        log.fold(closes(i * 10000, 1000), kRate);
    }
    ASSERT_EQ(log.closed().size(), TransmissionLog::capacity);
    EXPECT_EQ(log.closed().front().end, sample(510000));
    EXPECT_EQ(log.closed().back().end, sample(20000));
}

TEST(TransmissionLogTest, RecordingMarkersSplitTransmissions) {
    TransmissionLog log("chn_1");
    EXPECT_FALSE(log.mark(Marker::recordingOn, sample(500), kRate)); // idle, squelch closed
    log.fold(opens(1000), kRate);
    EXPECT_FALSE(log.mark(Marker::recordingOn, sample(900), kRate));           // before the start
    EXPECT_FALSE(log.mark(Marker::recordingOn, sample(1500, "cap_2"), kRate)); // another capture
    log.fold(levelAt(1200, 20, -10), kRate);
    EXPECT_TRUE(log.mark(Marker::recordingOn, sample(2000), kRate));
    ASSERT_EQ(log.closed().size(), 1u);
    EXPECT_EQ(log.closed().front().endMarker, Marker::recordingOn);
    EXPECT_EQ(log.closed().front().peakSNRDB, 20);
    EXPECT_EQ(log.closed().front().seconds, 1.0);
    EXPECT_EQ(log.onAir()->startMarker, Marker::recordingOn);

    log.fold(levelAt(2500, 25, -3), kRate);
    log.fold(closes(4000, 3000), kRate); // began at the marker: length and peaks from the marker on
    const Transmission& t = log.closed().front();
    EXPECT_EQ(t.start, sample(2000));
    EXPECT_EQ(t.seconds, 2.0);
    EXPECT_EQ(t.peakSNRDB, 25);
    EXPECT_EQ(t.peakAudioDBFS, -3);
    EXPECT_EQ(t.startMarker, Marker::recordingOn);

    log.fold(opens(5000), kRate);
    EXPECT_TRUE(log.mark(Marker::recordingOff, sample(5100), kRate)); // 0.1 s: not logged, new period
    EXPECT_EQ(log.closed().size(), 2u);
    EXPECT_EQ(log.onAir()->since, sample(5100));
    log.fold(closes(6100, 1100), kRate);
    EXPECT_EQ(log.closed().front().peakSNRDB, 30); // no meters since the marker: the closing's peaks
    log.fold(levelAt(7000, 1, 1, true), kRate);
    EXPECT_TRUE(log.mark(Marker::recordingOn, sample(7000), kRate)); // idle, squelch reported open
}

TEST(TransmissionLogTest, FrequencyWatch) {
    ChannelFrequencyWatch w;
    EXPECT_FALSE(w.observe(100, std::nullopt, false)); // no centre: nothing recorded
    EXPECT_EQ(w.tunedHz(), std::nullopt);
    EXPECT_FALSE(w.observe(62500, 446000000, false)); // first observation
    EXPECT_EQ(w.tunedHz(), 446062500u);
    EXPECT_TRUE(w.observe(50000, 446000000, false));
    EXPECT_FALSE(w.observe(50000, 446100000, true)); // the app's own move: its offset follows
    EXPECT_EQ(w.tunedHz(), 446050000u);
    EXPECT_TRUE(w.observe(50000, 446100000, false)); // another client moved the capture
    EXPECT_EQ(w.tunedHz(), 446150000u);
    EXPECT_FALSE(w.observe(-500000000, 446100000, false)); // negative: kept
    EXPECT_EQ(w.tunedHz(), 446150000u);
}

TEST(TransmissionLogsTest, KeysWaitingAndCapacity) {
    TransmissionLogs logs;
    const Key a{446006250, v1::NFM}, b{446018750, v1::NFM};
    EXPECT_FALSE(logs.log());
    EXPECT_TRUE(logs.tune(a, "chn_1"));
    EXPECT_FALSE(logs.tune(a, "chn_1"));
    logs.fold(opens(1000), kRate);
    EXPECT_TRUE(logs.tune(b, "chn_1")); // moved while on air: a waits for the closing
    logs.fold(closes(3000, 2000), kRate);
    EXPECT_EQ(logs.log(a)->closed().size(), 1u);
    EXPECT_TRUE(logs.log(b)->closed().empty());
    logs.fold(opens(4000), kRate); // now the current log's
    EXPECT_TRUE(logs.log(b)->onAir());

    // Moved away while on air, but the next transition is an opening: the waiting period is dropped.
    EXPECT_TRUE(logs.tune(a, "chn_1"));
    logs.fold(opens(5000), kRate);
    EXPECT_FALSE(logs.log(b)->onAir());
    EXPECT_TRUE(logs.log(b)->closed().empty());
    EXPECT_EQ(logs.log()->onAir()->since, sample(5000));

    // Another channel on an existing key keeps its entries and drops its open state.
    EXPECT_TRUE(logs.tune(a, "chn_2"));
    EXPECT_FALSE(logs.log()->onAir());
    EXPECT_EQ(logs.log()->closed().size(), 1u);
    EXPECT_EQ(logs.log()->channelID(), "chn_2");

    logs.fold(opens(6000, "chn_2"), kRate);
    logs.leave(); // drops the period without logging it
    EXPECT_FALSE(logs.log());
    EXPECT_FALSE(logs.log(a)->onAir());
    EXPECT_EQ(logs.log(a)->closed().size(), 1u);
    EXPECT_FALSE(logs.mark(Marker::recordingOn, sample(7000), kRate));

    for (uint64_t i = 0; i < TransmissionLogs::capacity; ++i) {
        logs.tune(Key{100000000 + i, v1::AM}, "chn_3");
    }
    EXPECT_EQ(logs.count(), TransmissionLogs::capacity);
    EXPECT_FALSE(logs.log(a)); // the least recently tuned went first
    EXPECT_FALSE(logs.log(b));
}

} // namespace
} // namespace corvane::app
