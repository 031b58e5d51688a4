// The telemetry bodies built from engine readings: infinite levels, squelch peaks, sub-audible kinds.

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Services/TelemetryMessages.hpp"

namespace corvane::server {
namespace {

namespace v1 = corvane::v1;

// Infinity equals itself, so results that keep it can be checked with EXPECT_EQ.
constexpr double inf = std::numeric_limits<double>::infinity();

// Runs each pair of levels through channel() and reads both back. An infinity of either sign goes
// out as -200 and a finite level stays as it was, each field on its own: in the second row audio
// inf becomes -200 while the peak stays -12.5.
TEST(TelemetryMessages, MeterLevelsSendInfinityAsMinus200) {
    struct Case {
        double audio;
        double peak;
        double wantAudio;
        double wantPeak;
    };
    const std::vector<Case> cases = {
        {-inf, -inf, -200.0, -200.0},
        {inf, -12.5, -200.0, -12.5},
        {-31.0, 0.0, -31.0, 0.0},
    };
    const engine::ChannelID channel;
    const engine::CaptureID capture;
    for (const auto& c : cases) {
        engine::ChannelMeterTelemetry meter;
        meter.time = {capture, 4096};
        meter.powerDBFS = -40.0;
        meter.snrDB = 12.0;
        meter.squelchOpen = true;
        meter.audioDBFS = c.audio;
        meter.audioPeakDBFS = c.peak;
        meter.deviationHz = 2500.0;
        meter.freqErrorHz = -15.0;
        const v1::TelemetryMsg msg = TelemetryMessages::channel(channel, meter);
        // Reading an unset protobuf submessage gives defaults, so stopping here keeps a wrong body
        // from showing up as a string of misleading value failures.
        ASSERT_TRUE(msg.has_meter());
        EXPECT_EQ(msg.meter().audio_dbfs(), c.wantAudio);
        EXPECT_EQ(msg.meter().audio_peak_dbfs(), c.wantPeak);
        EXPECT_EQ(msg.meter().channel_id(), channel.string());
        EXPECT_EQ(msg.meter().power_dbfs(), -40.0);
        EXPECT_TRUE(msg.meter().squelch_open());
        EXPECT_EQ(msg.meter().freq_error_hz(), -15.0);
        EXPECT_EQ(msg.time().capture_id(), capture.string());
        EXPECT_EQ(msg.time().sample_index(), 4096u);
        EXPECT_EQ(TelemetryMessages::type(meter), v1::METER);
    }
}

// Unlike the meter levels, a squelch peak of minus infinity is not replaced by -200.
TEST(TelemetryMessages, ASquelchPeakGoesOutUnchangedEvenWhenInfinite) {
    engine::ChannelSquelchTelemetry squelch;
    squelch.time = {engine::CaptureID(), 9000};
    squelch.open = false;
    squelch.openSamples = 48'000;
    squelch.peakSNRDB = 20.0;
    squelch.peakPowerDBFS = -inf;
    const v1::TelemetryMsg msg = TelemetryMessages::channel(engine::ChannelID(), squelch);
    ASSERT_TRUE(msg.has_squelch());
    EXPECT_FALSE(msg.squelch().open());
    EXPECT_EQ(msg.squelch().duration_samples(), 48'000u);
    EXPECT_EQ(msg.squelch().peak_snr_db(), 20.0);
    // The value set as peakPowerDBFS is the one read back here, and openSamples comes back as
    // duration_samples.
    EXPECT_EQ(msg.squelch().peak_audio_dbfs(), -inf);
    EXPECT_EQ(TelemetryMessages::type(squelch), v1::SQUELCH_TRANSITION);
}

// The kind depends on which part of the result reports a detection: the outer flag gives CTCSS,
// the nested DCS result gives DCS, and a default result gives NONE.
TEST(TelemetryMessages, SubAudibleKindFollowsTheResult) {
    const engine::CaptureID capture;
    engine::SubAudibleResult none;
    engine::SubAudibleResult ctcss;
    ctcss.detected = true;
    // The measured and the standard tone differ on purpose, so the later check for 100.0 shows
    // that standard_tone_hz carries the standard one.
    ctcss.toneHz = 100.02;
    ctcss.standardToneHz = 100.0;
    ctcss.firstSeen = engine::SampleTime{capture, 777};
    engine::SubAudibleResult dcs;
    // The nested result has to exist before the lines below write through it.
    dcs.dcs = engine::DCSResult{};
    dcs.dcs->detected = true;
    dcs.dcs->code = 754;
    dcs.dcs->inverted = true;
    struct Case {
        engine::SubAudibleResult result;
        v1::SubAudibleKind kind;
    };
    const std::vector<Case> cases = {
        {none, v1::SUB_AUDIBLE_NONE}, {ctcss, v1::SUB_AUDIBLE_CTCSS}, {dcs, v1::SUB_AUDIBLE_DCS}};
    for (const auto& c : cases) {
        const engine::ChannelSubAudibleTelemetry record{{capture, 1}, c.result};
        const v1::TelemetryMsg msg = TelemetryMessages::channel(engine::ChannelID(), record);
        ASSERT_TRUE(msg.has_sub_audible());
        EXPECT_EQ(msg.sub_audible().kind(), c.kind);
        EXPECT_EQ(msg.sub_audible().hops_agreeing(), 0u);
        // The tone case alone sets firstSeen, so the field must be present there and absent in the
        // other two.
        EXPECT_EQ(msg.sub_audible().has_first_seen(), c.result.firstSeen.has_value());
        EXPECT_EQ(TelemetryMessages::type(record), v1::SUB_AUDIBLE);
    }
    const v1::TelemetryMsg withTone = TelemetryMessages::channel(
        engine::ChannelID(), engine::ChannelSubAudibleTelemetry{{capture, 1}, ctcss});
    EXPECT_EQ(withTone.sub_audible().standard_tone_hz(), 100.0);
    // The record itself is at sample 1, so 777 can come only from firstSeen.
    EXPECT_EQ(withTone.sub_audible().first_seen().sample_index(), 777u);
    const v1::TelemetryMsg withCode = TelemetryMessages::channel(
        engine::ChannelID(), engine::ChannelSubAudibleTelemetry{{capture, 1}, dcs});
    EXPECT_EQ(withCode.sub_audible().dcs_code(), 754u);
    EXPECT_TRUE(withCode.sub_audible().dcs_inverted());
}

// A linear peak becomes decibels as 20 * log10(peak): 1.0 gives 0 and 0.1 gives -20. Zero has no
// finite logarithm and is sent as -200.
TEST(TelemetryMessages, ACaptureLevelOfZeroPeakIsMinus200) {
    const engine::CaptureID capture;
    struct Case {
        float peak;
        double want;
    };
    for (const auto& c : std::vector<Case>{{0.0f, -200.0}, {1.0f, 0.0}, {0.1f, -20.0}}) {
        const v1::TelemetryMsg msg = TelemetryMessages::level(capture, {240'000, 7, 60'000, c.peak});
        ASSERT_TRUE(msg.has_capture_level());
        // 0.1f is not exactly one tenth, so its level is compared within a tolerance.
        EXPECT_NEAR(msg.capture_level().peak_dbfs(), c.want, 1e-5);
        EXPECT_EQ(msg.capture_level().clipped_samples(), 7u);
        EXPECT_EQ(msg.capture_level().total_samples(), 60'000u);
        EXPECT_EQ(msg.time().sample_index(), 240'000u);
    }
}

} // namespace
} // namespace corvane::server
