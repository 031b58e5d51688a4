#pragma once

// The readings tests' session: the transport fixture's live radio and channel, with the reading, the
// channel's floor, its meter and its transmission log set as the session's feeds would set them.

#include "CorvaneClient/Readings/ChannelReading.hpp"
#include "Radio/Inspector/ChannelReadingsView.hpp"
#include "Radio/Inspector/OnAirRow.hpp"
#include "Radio/Inspector/ReadingRow.hpp"
#include "TransportFixture.hpp"

#include <corvane/v1/telemetry.pb.h>

namespace corvane::app::testing {

struct ReadingsFixture : TransportFixture {
    static constexpr uint64_t rate = 2'400'000;
    // Over the 2048 bins of a 2.4 MHz capture this puts a 12.5 kHz channel's floor at −85 dBFS.
    static constexpr float binFloorDB = -95.28f;

    // The held floor of the spectrum, as a spectrum row would leave it.
    void floor(OpenSession& s, float db = binFloorDB) {
        s.f_.spectrum->heldFloor.floorDB = db;
        Q_EMIT s.f_.spectrum->changed(SpectrumFeed::floorChanged);
        settle();
    }
    // A meter message folded into the held channel's reading, as the session folds it.
    void fold(OpenSession& s, double power, bool open, double atSeconds, double deviationHz = 2000) {
        v1::Meter m;
        m.set_power_dbfs(power);
        m.set_squelch_open(open);
        m.set_freq_error_hz(600);
        m.set_deviation_hz(deviationHz);
        const auto ch = s.channel();
        ChannelReading next = s.f_.reading;
        next.fold(m, atSeconds, ch->channel_id(), s.channelFloorDB(), ch->mode(), ch->bandwidth_hz());
        s.store(Field::reading, s.f_.reading, next);
        s.f_.telemetry->meter = m;
        Q_EMIT s.f_.telemetry->changed(ChannelTelemetryFeed::meterChanged);
        settle();
    }
    // The log of the held channel at its frequency and mode made current.
    void tuneLog(OpenSession& s) {
        const auto ch = s.channel();
        s.f_.telemetry->logs.tune({*s.tunedHz(), ch->mode()}, ch->channel_id());
    }
    // A squelch opening or closing at a sample of the capture, which is also the newest time.
    void squelch(OpenSession& s, bool open, uint64_t atSample, uint64_t durationSamples = 0) {
        v1::TelemetryMsg msg;
        msg.mutable_time()->set_capture_id("cap_1");
        msg.mutable_time()->set_sample_index(atSample);
        auto* t = msg.mutable_squelch();
        t->set_channel_id("chan_1");
        t->set_open(open);
        t->set_duration_samples(durationSamples);
        t->set_peak_snr_db(20);
        s.f_.telemetry->logs.fold(msg, rate);
        s.f_.telemetry->newestTime = msg.time();
        Q_EMIT s.f_.telemetry->changed(ChannelTelemetryFeed::logsChanged | ChannelTelemetryFeed::timeChanged);
        settle();
    }
    // The newest telemetry time moves on without a transition.
    void newest(OpenSession& s, uint64_t atSample) {
        v1::SampleTime t;
        t.set_capture_id("cap_1");
        t.set_sample_index(atSample);
        s.f_.telemetry->newestTime = t;
        Q_EMIT s.f_.telemetry->changed(ChannelTelemetryFeed::timeChanged);
        settle();
    }

    static ReadingRow* row(QWidget& view, const char* name) {
        return view.findChild<ReadingRow*>(QStringLiteral("inspector.readings.") + QLatin1String(name));
    }
    static OnAirRow* onAir(QWidget& view) {
        return view.findChild<OnAirRow*>(QStringLiteral("inspector.readings.onair"));
    }
    // Shown within the section, whether or not its window is on screen.
    static bool shown(QWidget& view, const char* name) {
        ReadingRow* r = row(view, name);
        return r != nullptr && r->isVisibleTo(&view);
    }
};

} // namespace corvane::app::testing
