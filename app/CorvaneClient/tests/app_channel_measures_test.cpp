/*
 * Pins down how a channel's squelch and the noise floor convert between the channel's width and
 * one spectrum bin, and how a sample index becomes an age in seconds. The builders make small
 * messages for these conversions, and the tables mostly vary one input at a time. The expected
 * levels share one bin width, 1171.875 Hz, which is the 2.4 MHz rate divided by 2048. A missing
 * message, a zero rate or width, or a NaN level gives an empty result, or NaN from
 * squelchOverNoiseDB.
 */
#include "CorvaneClient/Readings/ChannelMeasures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();

// The default id has to match the "cap_1" sample times below, because secondsAgo gives no age
// across captures.
v1::Capture capture(uint64_t rate, std::string id = "cap_1") {
    v1::Capture c;
    c.set_capture_id(std::move(id));
    c.set_sample_rate(rate);
    return c;
}

v1::Channel channelWith(uint32_t bandwidth, double squelch) {
    v1::Channel c;
    c.set_channel_id("chan_1");
    c.set_bandwidth_hz(bandwidth);
    c.set_squelch_db(squelch);
    return c;
}

// The result is the higher of two levels: the squelch spread over the channel's bins, and 10 dB
// under the floor. 12.5 kHz covers 10.67 bins, or 10.28 dB, so a squelch of -60 becomes -70.28 per
// bin and beats the limit of -100.
TEST(ChannelMeasuresTest, SquelchOnTheSpectrumsScale) {
    struct Case {
        const char* what;
        std::optional<v1::Capture> cap;
        std::optional<v1::Channel> ch;
        float floor;
        std::optional<float> perBin;
    } cases[] = {
        // A = -150 - 10 log10(12500 / 1171.875) = -160.28; B = -100 wins.
        {"held 10 dB under the floor", capture(2'400'000), channelWith(12'500, -150), -90, -100.0f},
        {"the squelch itself", capture(2'400'000), channelWith(12'500, -60), -90,
         static_cast<float>(-60 - 10 * std::log10(12'500.0 / 1'171.875))},
        {"no spectrum row yet", capture(2'400'000), channelWith(12'500, -60), kFloatNaN, std::nullopt},
        {"squelch off", capture(2'400'000), channelWith(12'500, std::numeric_limits<double>::quiet_NaN()),
         -90, std::nullopt},
        {"no capture", std::nullopt, channelWith(12'500, -60), -90, std::nullopt},
        {"rate 0", capture(0), channelWith(12'500, -60), -90, std::nullopt},
        {"width 0", capture(2'400'000), channelWith(0, -60), -90, std::nullopt},
        {"no channel", capture(2'400'000), std::nullopt, -90, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = ChannelMeasures::squelchPerBinDB(c.cap, c.ch, c.floor);
        // This has to be an ASSERT: past it, a value in got means perBin has one too, so both can
        // be dereferenced.
        ASSERT_EQ(got.has_value(), c.perBin.has_value()) << c.what;
        if (got) {
            EXPECT_FLOAT_EQ(*got, *c.perBin) << c.what;
        }
    }
}

// Here the per-bin floor is raised to the channel's width: -90 + 10.28 = -79.72, which puts a
// squelch of -60 at 19.72 dB over the noise.
TEST(ChannelMeasuresTest, FloorAndSquelchOverIt) {
    const auto floor = ChannelMeasures::channelFloorDB(capture(2'400'000), channelWith(12'500, -60), -90);
    ASSERT_TRUE(floor);
    EXPECT_NEAR(*floor, -90 + 10 * std::log10(12'500.0 / 1'171.875), 1e-9);
    EXPECT_NEAR(ChannelMeasures::squelchOverNoiseDB(channelWith(12'500, -60), floor), -60 - *floor, 1e-9);
    EXPECT_EQ(ChannelMeasures::channelFloorDB(capture(2'400'000), channelWith(12'500, -60), kFloatNaN),
              std::nullopt);
    EXPECT_EQ(ChannelMeasures::channelFloorDB(std::nullopt, channelWith(12'500, -60), -90), std::nullopt);
    EXPECT_TRUE(std::isnan(ChannelMeasures::squelchOverNoiseDB(channelWith(12'500, -60), std::nullopt)));
    EXPECT_TRUE(std::isnan(ChannelMeasures::squelchOverNoiseDB(std::nullopt, floor)));
}

v1::SampleTime at(std::string capture, uint64_t index) {
    v1::SampleTime t;
    t.set_capture_id(std::move(capture));
    t.set_sample_index(index);
    return t;
}

// The age is the index difference over the rate: 3,600,000 samples at 2.4 MHz are 1.5 s. A time
// one sample after the newest has no age; the indices are unsigned, so a plain subtraction would
// wrap to a huge one.
TEST(ChannelMeasuresTest, AgeOfASampleTime) {
    struct Case {
        const char* what;
        std::optional<v1::SampleTime> newest;
        v1::SampleTime time;
        std::optional<v1::Capture> cap;
        std::optional<double> seconds;
    } cases[] = {
        {"1.5 s before", at("cap_1", 4'800'000), at("cap_1", 1'200'000), capture(2'400'000), 1.5},
        {"the newest itself", at("cap_1", 4'800'000), at("cap_1", 4'800'000), capture(2'400'000), 0.0},
        {"after the newest", at("cap_1", 4'800'000), at("cap_1", 4'800'001), capture(2'400'000),
         std::nullopt},
        {"a previous capture", at("cap_1", 4'800'000), at("cap_0", 1'200'000), capture(2'400'000),
         std::nullopt},
        {"newest of another capture", at("cap_0", 4'800'000), at("cap_0", 1'200'000), capture(2'400'000),
         std::nullopt},
        {"no telemetry yet", std::nullopt, at("cap_1", 0), capture(2'400'000), std::nullopt},
        {"rate 0", at("cap_1", 4'800'000), at("cap_1", 0), capture(0), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChannelMeasures::secondsAgo(c.newest, c.time, c.cap), c.seconds) << c.what;
    }
}

} // namespace
} // namespace corvane::app
