#pragma once

#include "FakeWriteStream.hpp"
#include "SessionHarness.hpp"

#include <QTextDocument>
#include <QWidget>

#include <memory>
#include <vector>
#include <string>

namespace corvane::app::testing {

// A radio tuning 24 to 1766 MHz, as the mirror lists it.
inline corvane::v1::DeviceDescriptor tunerRadio(std::string id = "dev_1", std::string model = "R820T") {
    corvane::v1::DeviceDescriptor d;
    d.set_device_id(std::move(id));
    d.set_driver("rtltcp");
    d.set_model(std::move(model));
    d.set_state(corvane::v1::AVAILABLE);
    auto* r = d.add_tuning_ranges();
    r->set_min_hz(24'000'000);
    r->set_max_hz(1'766'000'000);
    return d;
}

// A live link holding a capture of that radio at centre over rate, its channel tuned at the centre
// plus offset, the view span given, and a writer whose writes the test reads.
struct HeldRadio {
    std::shared_ptr<FakeWriteStream> writes = std::make_shared<FakeWriteStream>();
    // What the capture reports of its gains.
    std::vector<corvane::v1::GainState> gains;

    void hold(SessionHarness& h, OpenSession& s, corvane::v1::DeviceDescriptor device, uint64_t centre,
              uint64_t rate, int64_t offset, uint64_t span) {
        s.store(Field::connection, s.f_.connection, MirrorConnection::live());
        MirrorState m;
        corvane::v1::Capture cap;
        cap.set_capture_id("cap_1");
        cap.set_device_id(device.device_id());
        cap.set_center_hz(centre);
        cap.set_sample_rate(rate);
        for (const auto& g : gains) {
            *cap.add_gains() = g;
        }
        m.devices.push_back(device);
        m.captures.push_back(cap);
        corvane::v1::Channel ch;
        ch.set_channel_id("chan_1");
        ch.set_capture_id("cap_1");
        ch.set_offset_hz(offset);
        ch.set_bandwidth_hz(12'500);
        m.channels.push_back(ch);
        s.store(Field::state, s.f_.state, m);
        h.hold(s, "cap_1", "chan_1");
        s.f_.writes = WriteCoalescer::make(std::chrono::milliseconds(1), writes->stream());
        s.store(Field::viewSpanHz, s.f_.viewSpanHz, std::optional<uint64_t>(span));
        s.store(Field::viewCentreHz, s.f_.viewCentreHz, std::optional<uint64_t>(centre + offset));
        h.settle();
    }
};

// A tooltip as the user reads it: rich text when Qt takes it for rich text, else plain.
inline std::string shownTip(const QString& tip) {
    QTextDocument d;
    if (Qt::mightBeRichText(tip)) {
        d.setHtml(tip);
    } else {
        d.setPlainText(tip);
    }
    return d.toPlainText().toStdString();
}

inline QWidget* named(QObject& root, const char* name) {
    return root.findChild<QWidget*>(QString::fromUtf8(name));
}

} // namespace corvane::app::testing
