/*
 * Gathers what the transmission log shows and hands finished rows to LogRowsView. A change in the
 * watched session fields runs refresh, which reads the bookmark group and the manifests again and
 * then builds the rows. Telemetry messages and height changes go straight to refreshRows, which
 * reuses the group and manifests last read.
 */
#include "Radio/Inspector/TransmissionLogView.hpp"

#include "CorvaneClient/Readings/LogRows.hpp"
#include "Radio/Inspector/LogRowsView.hpp"
#include "Radio/Inspector/RecordSwitch.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/SectionHeader.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace corvane::app {

// The row budget starts from the ideal height, so the refresh at the end of the constructor has
// one before the first resize arrives.
TransmissionLogView::TransmissionLogView(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session), budget_(LogRows::budget(LogRows::idealHeight)),
      day_(new QLabel(this)), switch_(new RecordSwitch(session, this)), rows_(new LogRowsView(session, this)),
      watch_(session,
             {Field::state, Field::heldChannel, Field::heldCapture, Field::bookmarks, Field::recordings,
              Field::manifests, Field::partPlayback, Field::reading},
             [this] { refresh(); }) {
    identifiedGroup(this, QStringLiteral("inspector.log"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(new SectionHeader(QStringLiteral("Transmissions"), this), 0, Qt::AlignBaseline);
    header->addStretch(1);
    header->addSpacing(8);
    day_->setObjectName(QStringLiteral("inspector.log.day"));
    day_->setTextFormat(Qt::PlainText);
    day_->setFont(Theme::Font::columnHead());
    QPalette p = day_->palette();
    p.setColor(QPalette::WindowText, Theme::inkFaint());
    day_->setPalette(p);
    day_->setMinimumWidth(64);
    day_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(day_, 0, Qt::AlignBaseline);
    column->addLayout(header);
    column->addSpacing(6);
    column->addWidget(switch_);
    column->addSpacing(8);
    column->addWidget(rows_, 1);

    if (ChannelTelemetryFeed* feed = session.fields().telemetry.get()) {
        // Passing this as the context ends the connection when the view is destroyed.
        connect(feed, &ChannelTelemetryFeed::changed, this, [this](unsigned changes) {
            // The changes are bit flags: a signal carrying both logsChanged and timeChanged
            // rebuilds the rows once.
            if (changes & (ChannelTelemetryFeed::logsChanged | ChannelTelemetryFeed::timeChanged |
                           ChannelTelemetryFeed::meterChanged)) {
                refreshRows();
            }
        });
    }
    refresh();
}

// The height is a fixed wish and does not follow the rows. The rows are fitted to the height
// instead; if each depended on the other, a new row could resize the view and so change the
// budget.
QSize TransmissionLogView::sizeHint() const {
    return {QWidget::sizeHint().width(), static_cast<int>(LogRows::idealHeight)};
}

QSize TransmissionLogView::minimumSizeHint() const {
    return {QWidget::minimumSizeHint().width(), static_cast<int>(LogRows::minimumHeight)};
}

void TransmissionLogView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int budget = LogRows::budget(height());
    // Many heights give the same budget, so a drag rebuilds the rows only when the number that
    // fits changes.
    if (budget != budget_) {
        budget_ = budget;
        refreshRows();
    }
}

void TransmissionLogView::refresh() {
    // Both have to be stored before refreshRows, which matches the transmissions against them.
    group_ = LogRows::mergedGroup(session_.tunedHz(), session_.fields().bookmarks);
    manifests_ = session_.tunedManifests();
    refreshRows();
}

void TransmissionLogView::refreshRows() {
    const ChannelTelemetryFeed* feed = session_.fields().telemetry.get();
    // Without a feed the log is null, and that null goes on to LogRows for the rows, the day and
    // the empty words alike.
    const TransmissionLog* log = feed ? feed->logs.log() : nullptr;
    const auto job = session_.recordingJob();
    const auto reading = session_.channelReading();
    const auto wallTime = [this](const SampleTime& t) { return session_.wallTime(LogRows::wire(t)); };

    LogRows::Inputs in;
    in.log = log;
    in.group = group_;
    // A job in any other state, or no job at all, counts as not running.
    in.jobRunning = job && job->state() == v1::RUNNING;
    in.onAirSignal = reading ? reading->signalWord : std::nullopt;
    in.timeOnAirSeconds = session_.timeOnAirSeconds();
    in.keptPart = [this](const Transmission& t) { return RecordingParts::keptPartURI(t, manifests_); };
    in.wallTime = wallTime;
    in.secondsAgo = [this](const SampleTime& t) { return session_.secondsAgo(LogRows::wire(t)); };
    // Borrowed from the session, as the log is, not copied; the inputs live only until this method
    // returns.
    in.playback = &session_.fields().partPlayback;
    in.playbackProgress = session_.playbackProgress();

    const std::string day = LogRows::dayWords(log, wallTime, session_.wallNow(), session_.calendar());
    // A blank keeps the header's line when nothing dates the log.
    day_->setText(day.empty() ? QStringLiteral(" ") : QString::fromStdString(day));
    auto rows = LogRows::rows(in, budget_);
    // Asked before the rows are moved from in the next statement. The empty words are looked up
    // only when there is no row to show.
    auto empty = rows.empty() ? LogRows::emptyWords(log) : std::nullopt;
    rows_->setRows(std::move(rows), std::move(empty));
}

} // namespace corvane::app
