/*
 * Checks the values the session works out on request from its stored fields: its own sink, muting,
 * the displayed frequency, the channel's reading and the squelch measures. mirror() stores what
 * the daemon lists and hold() stores which of those objects the window has, and the tests change
 * one against the other because most answers need both to agree. Where a test asks which fields
 * changed, it calls settle() first, so that changes made while setting up are not counted.
 */
#include "SessionHarness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::OpenSession;
using testing::SessionHarness;

struct ReadingsTest : ::testing::Test {
    SessionHarness h;
    // Has to stay below h: members are initialised in the order they are declared, and open()
    // needs a finished harness.
    OpenSession& s = h.open();

    static v1::Sink sink(std::string id, std::string channel) {
        v1::Sink k;
        k.set_sink_id(std::move(id));
        k.set_channel_id(std::move(channel));
        // The call is made for its effect alone: asking for the mutable message marks system audio
        // as set on the sink.
        k.mutable_system_audio();
        return k;
    }
    void mirror(std::vector<v1::Sink> sinks) {
        v1::Capture cap;
        cap.set_capture_id("cap_1");
        cap.set_device_id("file_0");
        cap.set_center_hz(446'000'000);
        cap.set_sample_rate(2'400'000);
        v1::Channel ch;
        ch.set_channel_id("chan_1");
        ch.set_capture_id("cap_1");
        // The offset counts from the capture's centre: 446'000'000 + 6'250 gives the 446'006'250
        // Hz that the display test expects.
        ch.set_offset_hz(6'250);
        ch.set_bandwidth_hz(12'500);
        ch.set_squelch_db(-150);
        v1::DeviceDescriptor dev;
        dev.set_device_id("file_0");
        MirrorState m;
        m.devices.push_back(dev);
        m.captures.push_back(cap);
        m.channels.push_back(ch);
        for (auto& k : sinks) {
            m.sinks.push_back(k);
        }
        s.store(Field::state, s.f_.state, m);
    }
    void hold(std::optional<std::string> sinkID) {
        HeldObject<v1::Capture> cap;
        cap.adopted("cap_1", h.now());
        s.store(Field::heldCapture, s.f_.heldCapture, cap);
        HeldObject<v1::Channel> ch;
        ch.adopted("chan_1", h.now());
        s.store(Field::heldChannel, s.f_.heldChannel, ch);
        // Stored even when no id is given, so that hold(std::nullopt) also drops a sink held by an
        // earlier call.
        HeldObject<v1::Sink> k;
        if (sinkID) {
            k.adopted(*sinkID, h.now());
        }
        s.store(Field::heldSink, s.f_.heldSink, k);
    }
};

TEST_F(ReadingsTest, TheWindowsOwnSinkOnlyWhilePlayingItsChannel) {
    mirror({sink("snk_1", "chan_1"), sink("snk_2", "chan_9")});
    hold("snk_1");
    ASSERT_TRUE(s.sink());
    EXPECT_EQ(s.sink()->sink_id(), "snk_1");
    EXPECT_FALSE(s.isMuted());
    ASSERT_TRUE(s.device());
    EXPECT_EQ(s.device()->device_id(), "file_0");

    // Held, but the mirror has it on another channel.
    hold("snk_2");
    EXPECT_EQ(s.sink(), std::nullopt);
    // No sink at all on the held channel: muted.
    mirror({});
    hold(std::nullopt);
    EXPECT_TRUE(s.isMuted());
    EXPECT_EQ(s.audioElsewhere(), std::nullopt);
}

TEST_F(ReadingsTest, TheDisplayedFrequency) {
    mirror({});
    // The mirror lists a channel, but the window does not hold it yet, so there is no frequency to
    // display.
    EXPECT_EQ(s.displayHz(), std::nullopt);
    hold(std::nullopt);
    EXPECT_EQ(s.displayHz(), 446'006'250u);
    // A requested frequency goes before that of the held channel, which still stands at
    // 446'006'250 Hz.
    s.store(Field::requestedHz, s.f_.requestedHz, std::optional<uint64_t>(145'500'000));
    EXPECT_EQ(s.displayHz(), 145'500'000u);

    // Untuned during a sweep: the paused frequency, until the radio is given back.
    s.store(Field::requestedHz, s.f_.requestedHz, std::optional<uint64_t>());
    s.store(Field::heldChannel, s.f_.heldChannel, HeldObject<v1::Channel>());
    SweepState sweep;
    sweep.paused = SweepState::Paused{144'800'000, std::nullopt, std::nullopt};
    s.store(Field::sweep, s.f_.sweep, std::optional(sweep));
    EXPECT_TRUE(s.sweeping());
    EXPECT_EQ(s.displayHz(), 144'800'000u);
    // The paused frequency stays in the sweep, so it is this flag alone that ends sweeping() and
    // empties the display.
    sweep.restored = true;
    s.store(Field::sweep, s.f_.sweep, std::optional(sweep));
    EXPECT_FALSE(s.sweeping());
    EXPECT_EQ(s.displayHz(), std::nullopt);
}

TEST_F(ReadingsTest, AReadingShowsOnlyForItsChannel) {
    mirror({});
    hold(std::nullopt);
    EXPECT_EQ(s.channelReading(), std::nullopt);
    // Takes away the changes left by mirror() and hold(), so that the next settle() reports only
    // what folding the meter did.
    h.settle();
    v1::Meter meter;
    meter.set_channel_id("chan_1");
    meter.set_power_dbfs(-60);
    meter.set_snr_db(20);
    s.foldReading(meter, 1.0);
    // The same meter at the same time again: the two folds together are expected to settle as one
    // change of one field.
    s.foldReading(meter, 1.0);
    ASSERT_TRUE(s.channelReading());
    EXPECT_EQ(s.channelReading()->channelID, "chan_1");
    EXPECT_EQ(h.settle(), std::vector<FieldSet>{FieldSet{Field::reading}});

    // Another channel held: the old reading stays stored but is not shown for it.
    v1::Channel other;
    other.set_channel_id("chan_2");
    other.set_capture_id("cap_1");
    HeldObject<v1::Channel> made;
    // The mirror lists only chan_1, so the new channel is handed over as an object along with its
    // id.
    made.made(other, "chan_2", h.now());
    s.store(Field::heldChannel, s.f_.heldChannel, made);
    EXPECT_EQ(s.channelReading(), std::nullopt);
    EXPECT_EQ(s.fields().reading.channelID, "chan_1");

    // Without a channel a meter changes nothing.
    s.store(Field::heldChannel, s.f_.heldChannel, HeldObject<v1::Channel>());
    h.settle();
    s.foldReading(meter, 2.0);
    EXPECT_TRUE(h.settle().empty());
}

TEST_F(ReadingsTest, MeasuresWaitForTheSpectrumsFloor) {
    mirror({});
    hold(std::nullopt);
    // Without a floor, two of the measures are empty while the squelch over noise is NaN, so
    // callers have to test for it differently.
    EXPECT_EQ(s.channelFloorDB(), std::nullopt);
    EXPECT_EQ(s.squelchPerBinDB(), std::nullopt);
    EXPECT_TRUE(std::isnan(s.squelchOverNoiseDB()));
    s.f_.spectrum->heldFloor.floorDB = -90;
    ASSERT_TRUE(s.channelFloorDB());
    EXPECT_NEAR(s.squelchOverNoiseDB(), -150 - *s.channelFloorDB(), 1e-9);
    // -150 dBFS sits far below the floor: the marker stays 10 dB under it.
    EXPECT_EQ(s.squelchPerBinDB(), -100.0f);
}

} // namespace
} // namespace corvane::app
