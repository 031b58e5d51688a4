// The window on a session fed at the demo's rates (30 spectrum rows, 20 audio-level rows and 10 meter
// messages a second) on a virtual clock, with Qt's accessibility bridge on: what reaches the bus each
// simulated second while nobody touches anything. Needs the bridge, so it runs under a session bus
// with the AT-SPI bus and a virtual X screen (run_with_bus.sh).
#include "SessionHarness.hpp"
#include "Shell/MainWindow.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <cmath>
#include <map>
#include <sstream>
#include <string>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::OpenSession;
using testing::SessionHarness;
using Kind = testing::FakeFeedStreams::Kind;

// Every event Qt hands the bridge, by the widget it is about.
std::map<std::string, int> heard;

void hear(QAccessibleEvent* event) {
    std::string who = "?";
    if (QObject* o = event->object()) {
        who = o->metaObject()->className();
        for (QObject* p = o; p != nullptr; p = p->parent()) {
            if (!p->objectName().isEmpty()) {
                who += " in " + p->objectName().toStdString();
                break;
            }
        }
    }
    ++heard[who + ", event " + std::to_string(int(event->type()))];
}

int total(const std::map<std::string, int>& tally) {
    int n = 0;
    for (const auto& [who, count] : tally) {
        n += count;
    }
    return n;
}

std::string listed(const std::map<std::string, int>& tally) {
    std::ostringstream out;
    for (const auto& [who, count] : tally) {
        out << "  " << count << "  " << who << "\n";
    }
    return out.str();
}

FFTRow spectrumRow(uint64_t seq, size_t bins, double t) {
    FFTRow r;
    r.seq = seq;
    r.time.set_capture_id("cap_1");
    r.time.set_sample_index(static_cast<uint64_t>(t * 2'400'000));
    r.levelsDB.resize(bins);
    for (size_t i = 0; i < bins; ++i) {
        // A carrier that breathes over a noise floor that moves a little with every row.
        const double carrier = i > bins / 2 - 8 && i < bins / 2 + 8 ? 30 + 6 * std::sin(t * 7) : 0;
        r.levelsDB[i] = static_cast<float>(-95 + 2 * std::sin(double(i) * 0.37 + t * 13) + carrier);
    }
    return r;
}

v1::TelemetryMsg meter(uint64_t seq, double t) {
    v1::TelemetryMsg msg;
    msg.set_seq(seq);
    msg.mutable_time()->set_capture_id("cap_1");
    msg.mutable_time()->set_sample_index(static_cast<uint64_t>(t * 2'400'000));
    v1::Meter* m = msg.mutable_meter();
    m->set_channel_id("chan_1");
    m->set_power_dbfs(-60 + 9 * std::sin(t * 5));
    m->set_snr_db(30 + 9 * std::sin(t * 5));
    m->set_squelch_open(true);
    m->set_audio_dbfs(-20 + 5 * std::sin(t * 3));
    m->set_audio_peak_dbfs(-12 + 5 * std::sin(t * 3));
    m->set_deviation_hz(2'500 + 400 * std::sin(t * 11));
    m->set_freq_error_hz(300 * std::sin(t * 2));
    return msg;
}

v1::TelemetryMsg squelchOpens(uint64_t seq, double t) {
    v1::TelemetryMsg msg;
    msg.set_seq(seq);
    msg.mutable_time()->set_capture_id("cap_1");
    msg.mutable_time()->set_sample_index(static_cast<uint64_t>(t * 2'400'000));
    msg.mutable_squelch()->set_channel_id("chan_1");
    msg.mutable_squelch()->set_open(true);
    msg.mutable_squelch()->set_peak_snr_db(30);
    return msg;
}

TEST(AccessibilityFlood, WithTheDemoPlayingAndNothingTouchedAtMostTenEventsASecondReachTheBus) {
    // The bridge turns on once it has reached the AT-SPI bus.
    ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 20'000))
        << "Qt's accessibility bridge stayed off: run under run_with_bus.sh";
    MainWindow::setSplashPending(false);
    SessionHarness h;
    OpenSession& s = h.open();
    s.f_.daemon = testing::unreachedConnection();
    v1::Capture cap;
    cap.set_capture_id("cap_1");
    cap.set_center_hz(446'000'000);
    cap.set_sample_rate(2'400'000);
    cap.set_state(v1::CAPTURE_ACTIVE);
    v1::Channel ch;
    ch.set_channel_id("chan_1");
    ch.set_capture_id("cap_1");
    ch.set_offset_hz(6'250);
    ch.set_mode(v1::NFM);
    ch.set_bandwidth_hz(12'500);
    ch.set_squelch_db(-70);
    h.holdLive(s, cap, ch);
    s.setPlace(WindowPlace::radio);
    s.setInspectorShown(true);
    // The mirror's turn that follows the live feeds, as a daemon's snapshot brings it.
    s.reconcile(s.fields().state, MirrorConnection::live(), 1);
    MainWindow w(s);
    w.setReduceMotion(false);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    // The session subscribes as it does to a daemon; the fake answers each open at once.
    const auto telemetryOpen = [&]() -> std::optional<testing::FakeFeedStreams::Open> {
        for (const auto& o : h.feedStreams->opens()) {
            if (o.kind == Kind::telemetry && o.subscription.channel_id() == "chan_1") {
                return o;
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(h.queue->runUntil([&] {
        return h.feedStreams->count(Kind::captureFft) > 0 && h.feedStreams->count(Kind::channelFft) > 0 &&
               telemetryOpen().has_value() && s.fields().spectrum->descriptor.has_value();
    })) << "spectrum "
        << h.feedStreams->count(Kind::captureFft) << ", levels " << h.feedStreams->count(Kind::channelFft)
        << ", telemetry " << h.feedStreams->count(Kind::telemetry);
    const auto spectrum = h.feedStreams->last(Kind::captureFft);
    const auto levels = h.feedStreams->last(Kind::channelFft);
    const auto telemetry = *telemetryOpen();
    // What the session's start hooks to each meter: the reading, the audio bars and the on-air line.
    s.f_.telemetry->onMeter = [&s](const v1::Meter& m, double atSeconds) {
        s.foldReading(m, atSeconds);
        s.f_.audioLevels->meterChanged(m);
        s.logOnAirEntry();
    };
    h.settle();

    QAccessible::installUpdateHandler(hear);
    constexpr int ticksPerSecond = 60;
    const auto tick = std::chrono::microseconds(1'000'000 / ticksPerSecond);
    uint64_t rows = 0, levelRows = 0, meters = 0;
    const int64_t metersBefore = s.fields().telemetry->meters;
    const int64_t rowsBefore = s.fields().spectrum->rows;
    for (int second = 0; second < 4; ++second) {
        heard.clear();
        for (int k = 0; k < ticksPerSecond; ++k) {
            const double t = second + double(k) / ticksPerSecond;
            if (k % 2 == 0) {
                spectrum.rows->push(spectrumRow(++rows, spectrum.bins, t));
            }
            if (k % 3 == 0) {
                levels.rows->push(spectrumRow(++levelRows, levels.bins, t));
            }
            if (second == 0 && k == 0) {
                // A transmission starts and runs on: the on-air line and its log row count up.
                telemetry.messages->push(squelchOpens(++meters, t));
            }
            if (k % 6 == 0) {
                telemetry.messages->push(meter(++meters, t));
            }
            h.queue->advance(tick);
            h.queue->runQueued();
            QApplication::processEvents();
        }
        // The first second holds what a first reading tells once.
        if (second > 0) {
            EXPECT_LE(total(heard), 10) << "in simulated second " << second << ":\n" << listed(heard);
        }
    }
    QAccessible::installUpdateHandler(nullptr);
    // The views were fed all along.
    EXPECT_EQ(s.fields().spectrum->rows - rowsBefore, 4 * 30);
    EXPECT_EQ(s.fields().telemetry->meters - metersBefore, 4 * 10);
    EXPECT_TRUE(s.fields().reading.isLive);
    MainWindow::setSplashPending(true);
}

} // namespace
} // namespace corvane::app
