/*
 * Gathers the session's and the feeds' values into one state, has ReadingTexts turn it into lines
 * and gives each line to its row. Refreshes are started by the watched session fields, the
 * telemetry feed and the spectrum feed's floor. Each refresh reads all of the state again, so it
 * does not matter which of them fired.
 */
#include "Radio/Inspector/ChannelReadingsView.hpp"

#include "Feeds/LiveFeeds.hpp"
#include "Radio/Inspector/OnAirRow.hpp"
#include "Radio/Inspector/ReadingRow.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"

#include <QVBoxLayout>

namespace corvane::app {

// The watch calls refresh(), which uses all four rows, so watch_ has to stay the last member: it
// is then made after the rows and destroyed before them.
ChannelReadingsView::ChannelReadingsView(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session),
      signal_(new ReadingRow(QStringLiteral("inspector.readings.signal"), this)),
      tuning_(new ReadingRow(QStringLiteral("inspector.readings.tuning"), this)),
      deviation_(new ReadingRow(QStringLiteral("inspector.readings.deviation"), this)),
      onAir_(new OnAirRow(QStringLiteral("inspector.readings.onair"), this)),
      watch_(session, {Field::heldChannel, Field::heldCapture, Field::state, Field::reading},
             [this] { refresh(); }) {
    setObjectName(QStringLiteral("inspector.readings"));
    identifiedGroup(this, objectName());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    column->addWidget(signal_);
    column->addWidget(tuning_);
    column->addWidget(deviation_);
    column->addWidget(onAir_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The meter, the logs and the newest sample time move the levels, the words and the ages; the
    // floor moves the squelch tick.
    connect(session.fields().telemetry.get(), &ChannelTelemetryFeed::changed, this, [this](unsigned changes) {
        // The changes are bits of one mask, so a notice that carries several of them still costs
        // one refresh.
        if (changes & (ChannelTelemetryFeed::meterChanged | ChannelTelemetryFeed::logsChanged |
                       ChannelTelemetryFeed::timeChanged)) {
            refresh();
        }
    });
    connect(session.fields().spectrum.get(), &SpectrumFeed::changed, this, [this](unsigned changes) {
        if (changes & SpectrumFeed::floorChanged) {
            refresh();
        }
    });
    refresh();
}

ReadingsState ChannelReadingsView::state() const {
    ReadingsState state;
    state.channel = session_.channel();
    state.reading = session_.channelReading();
    state.squelchOverNoiseDB = session_.squelchOverNoiseDB();
    state.floorDB = session_.channelFloorDB();
    const ChannelTelemetryFeed& feed = *session_.fields().telemetry;
    state.meter = feed.meter;
    state.timeOnAirSeconds = session_.timeOnAirSeconds();
    // With no log, the on-air flag and the last transmission keep their defaults.
    if (const TransmissionLog* log = feed.logs.log()) {
        state.onAir = log->onAir().has_value();
        // front() on an empty list is undefined, hence the check. The front entry is the one shown
        // as last heard, so the list has to hold the newest first.
        if (!log->closed().empty()) {
            const Transmission& last = log->closed().front();
            // The session's time functions take a SampleTime, so the end is repacked as one; the
            // capture id goes along because the sample index is set beside it.
            corvane::v1::SampleTime end;
            end.set_capture_id(last.end.captureID);
            end.set_sample_index(last.end.sampleIndex);
            state.last = LastHeard{last.seconds, session_.secondsAgo(end), session_.wallTime(end)};
        }
    }
    return state;
}

void ChannelReadingsView::refresh() {
    const ReadingsLines lines = ReadingTexts::lines(state());
    signal_->setLine(lines.signal);
    if (lines.tuning && lines.deviation) {
        tuning_->setLine(*lines.tuning);
        deviation_->setLine(*lines.deviation);
    }
    // A row without a line is hidden, not blanked, and so takes no room in the column.
    tuning_->setVisible(lines.tuning.has_value());
    deviation_->setVisible(lines.deviation.has_value());
    onAir_->setLine(lines.onAir);
}

} // namespace corvane::app
