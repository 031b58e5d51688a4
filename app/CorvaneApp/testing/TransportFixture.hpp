#pragma once

// The radio views' tests' session: a live link with one radio, a capture at 446 MHz and, when asked,
// the window's channel at 446.0625 MHz with its own sink, the writer on a recording stream.

#include "CorvaneClient/Link/WriteCoalescer.hpp"
#include "FakeWriteStream.hpp"
#include "SessionHarness.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

namespace corvane::app::testing {

struct TransportFixture : ::testing::Test {
    FakeWriteStream stream;
    SessionHarness h;

    static v1::Capture capture() {
        v1::Capture c;
        c.set_capture_id("cap_1");
        c.set_device_id("dev_1");
        c.set_center_hz(446'000'000);
        c.set_sample_rate(2'400'000);
        c.set_state(v1::CAPTURE_ACTIVE);
        return c;
    }
    static v1::Channel channel(v1::DemodMode mode = v1::NFM, uint32_t width = 12'500, double squelch = -60,
                               const std::string& id = "chan_1") {
        v1::Channel c;
        c.set_channel_id(id);
        c.set_capture_id("cap_1");
        c.set_offset_hz(62'500);
        c.set_mode(mode);
        c.set_bandwidth_hz(width);
        c.set_squelch_db(squelch);
        c.set_state(v1::CHANNEL_ACTIVE);
        return c;
    }
    static v1::Sink sink(std::optional<double> volume = 0.3) {
        v1::Sink s;
        s.set_sink_id("snk_1");
        s.set_channel_id("chan_1");
        auto* audio = s.mutable_system_audio();
        if (volume) {
            audio->set_volume(*volume);
        }
        return s;
    }
    static Band band70cm() {
        Band b;
        b.name = "70 cm amateur";
        b.minHz = 420'000'000;
        b.maxHz = 450'000'000;
        b.mode = "NFM";
        b.bandwidthHz = 12'500;
        b.stepHz = 12'500;
        return b;
    }

    // The session with a writer and the 70 cm band as its plan.
    OpenSession& open() {
        OpenSession& s = h.open();
        s.f_.writes = WriteCoalescer::make(std::chrono::milliseconds(1), stream.stream());
        s.f_.bands = {band70cm()};
        return s;
    }
    // Live with the radio and capture; the channel and the window's sink when given.
    void live(OpenSession& s, std::optional<v1::Channel> ch = std::nullopt,
              std::optional<v1::Sink> own = std::nullopt) {
        s.store(Field::connection, s.f_.connection, MirrorConnection::live());
        MirrorState m;
        m.devices.push_back(SessionHarness::wideRadio());
        m.captures.push_back(capture());
        if (ch) {
            m.channels.push_back(*ch);
        }
        if (own) {
            m.sinks.push_back(*own);
        }
        s.store(Field::state, s.f_.state, m);
        HeldObject<v1::Capture> cap;
        cap.adopted("cap_1", h.now());
        s.store(Field::heldCapture, s.f_.heldCapture, cap);
        HeldObject<v1::Channel> held;
        if (ch) {
            held.adopted(ch->channel_id(), h.now());
        }
        s.store(Field::heldChannel, s.f_.heldChannel, held);
        HeldObject<v1::Sink> heldSink;
        if (own) {
            heldSink.adopted(own->sink_id(), h.now());
        }
        s.store(Field::heldSink, s.f_.heldSink, heldSink);
        settle();
    }
    // The mirror's channel changed, as the daemon's event would say.
    void mirrorChannel(OpenSession& s, const v1::Channel& ch) {
        MirrorState m = s.fields().state;
        m.channels = {};
        m.channels.push_back(ch);
        s.store(Field::state, s.f_.state, m);
        settle();
    }
    void meter(OpenSession& s, double power, bool open) {
        v1::Meter m;
        m.set_power_dbfs(power);
        m.set_squelch_open(open);
        s.f_.telemetry->meter = m;
        Q_EMIT s.f_.telemetry->changed(ChannelTelemetryFeed::meterChanged);
    }
    void settle() {
        h.settle();
        QApplication::processEvents();
    }
    // The newest write of that kind, once it has been sent.
    std::optional<v1::ParamWrite> lastWrite(v1::ParamWrite::ParamCase kind) const {
        std::optional<v1::ParamWrite> last;
        for (const auto& w : stream.writes()) {
            if (w.param_case() == kind) {
                last = w;
            }
        }
        return last;
    }
    // Waits until the writer sent a write of that kind holding the value.
    bool sent(v1::ParamWrite::ParamCase kind, const std::function<bool(const v1::ParamWrite&)>& holds) {
        for (int i = 0; i < 500; ++i) {
            const auto w = lastWrite(kind);
            if (w && holds(*w)) {
                return true;
            }
            stream.awaitWrites(stream.writes().size() + 1, std::chrono::milliseconds(10));
        }
        return false;
    }
    static void activate(QWidget& w) {
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
};

} // namespace corvane::app::testing
