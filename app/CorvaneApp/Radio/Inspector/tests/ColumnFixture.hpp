#pragma once

// The inspector column's tests: the live session of the radio views with the column's own feeds set
// by hand, and lookups by identifier.

#include "Radio/Inspector/InspectorView.hpp"
#include "TransportFixture.hpp"

#include <QWidget>

#include <memory>
#include <vector>

namespace corvane::app::testing {

struct ColumnFixture : TransportFixture {
    static constexpr int columnWidth = 312;

    // The column alone, as the radio body sizes it.
    std::unique_ptr<InspectorView> column(OpenSession& s, int height = 900) {
        auto view = std::make_unique<InspectorView>(s);
        view->resize(columnWidth, height);
        activate(*view);
        QApplication::processEvents();
        return view;
    }
    // The views hold no meta-object of their own: found by name, then cast.
    template <typename W = QWidget> static W* named(QWidget& root, const QString& id) {
        return dynamic_cast<W*>(root.findChild<QWidget*>(id));
    }
    template <typename W> static std::vector<W*> all(QWidget& root) {
        std::vector<W*> out;
        for (QWidget* w : root.findChildren<QWidget*>()) {
            if (auto* found = dynamic_cast<W*>(w)) {
                out.push_back(found);
            }
        }
        return out;
    }
    void captureLevel(OpenSession& s, uint64_t clipped, uint64_t total, double peak) {
        v1::CaptureLevel l;
        l.set_capture_id("cap_1");
        l.set_clipped_samples(clipped);
        l.set_total_samples(total);
        l.set_peak_dbfs(peak);
        s.f_.captureLevel->level = l;
        Q_EMIT s.f_.captureLevel->changed(CaptureLevelFeed::levelChanged);
    }
    void fullMeter(OpenSession& s, double power, double audio, double peak) {
        v1::Meter m;
        m.set_channel_id("chan_1");
        m.set_power_dbfs(power);
        m.set_audio_dbfs(audio);
        m.set_audio_peak_dbfs(peak);
        m.set_squelch_open(true);
        s.f_.telemetry->meter = m;
        Q_EMIT s.f_.telemetry->changed(ChannelTelemetryFeed::meterChanged);
    }
    // The spectrum's held floor, per bin, as the fold would report it.
    void heldFloor(OpenSession& s, float perBinDB) {
        s.f_.spectrum->heldFloor.floorDB = perBinDB;
        Q_EMIT s.f_.spectrum->changed(SpectrumFeed::floorChanged);
    }
};

} // namespace corvane::app::testing
