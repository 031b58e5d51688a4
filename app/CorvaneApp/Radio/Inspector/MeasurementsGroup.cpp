/*
 * Builds a fixed column of label and value pairs once, then rewrites the value texts whenever the
 * session or one of its feeds reports a change. The pairs come from MeasurementWords::rows called
 * without readings, and refresh() calls the same function with the live ones, so a value finds its
 * label by index alone. Session field changes arrive through watch_ and feed changes through Qt
 * connections filtered by their change bits; both end in refresh().
 */
#include "Radio/Inspector/MeasurementsGroup.hpp"

#include "CorvaneClient/Readings/MeasurementWords.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane::app {

namespace {

QLabel* rowText(const QColor& ink, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::Font::valueSmall());
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, ink);
    label->setPalette(p);
    return label;
}

} // namespace

// watch_ is declared after rows_, so it is built later and destroyed earlier: the vector its
// callback reaches exists for as long as the watch does.
MeasurementsGroup::MeasurementsGroup(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session),
      watch_(session, {Field::heldChannel, Field::heldCapture, Field::state}, [this] { refresh(); }) {
    setObjectName(QStringLiteral("MeasurementsGroup"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    for (const auto& row : MeasurementWords::rows(std::nullopt, std::nullopt, std::nullopt)) {
        auto* line = new QHBoxLayout();
        line->setContentsMargins(0, 0, 0, 0);
        // One reading, one element: the label reads "power: −42 dBFS" when asked. The number moves
        // with every meter message, so its own label is kept out of what assistive technologies
        // read, and a Name of its own keeps Qt from telling each new number. Both are set before
        // anything asks for their interfaces.
        QLabel* label = rowText(Theme::inkFaint(), this);
        QLabel* value = rowText(Theme::inkTertiary(), this);
        decorative(value);
        plainLabel(label);
        app::accessibleName(label,
                            [label, value] { return label->text() + QStringLiteral(": ") + value->text(); });
        value->setAccessibleName(QString::fromStdString(row.label));
        label->setText(QString::fromStdString(row.label));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(label);
        line->addStretch(1);
        line->addWidget(value);
        column->addLayout(line);
        rows_.emplace_back(label, value);
    }
    // A feed may be null, and only one present now is connected. Passing this as the context drops
    // each connection with the group, so no lambda runs on a destroyed object.
    const SessionFields& f = session.fields();
    if (f.telemetry) {
        connect(f.telemetry.get(), &ChannelTelemetryFeed::changed, this, [this](unsigned changes) {
            if (changes & ChannelTelemetryFeed::meterChanged) {
                refresh();
            }
        });
    }
    if (f.captureLevel) {
        connect(f.captureLevel.get(), &CaptureLevelFeed::changed, this, [this](unsigned changes) {
            if (changes & (CaptureLevelFeed::levelChanged | CaptureLevelFeed::captureChanged)) {
                refresh();
            }
        });
    }
    if (f.spectrum) {
        connect(f.spectrum.get(), &SpectrumFeed::changed, this, [this](unsigned changes) {
            // The floor itself is read through session_.channelFloorDB(); this feed only tells
            // when to read it again.
            if (changes & (SpectrumFeed::floorChanged | SpectrumFeed::descriptorChanged)) {
                refresh();
            }
        });
    }
    // The value labels are still empty here, so this fills them without waiting for a first
    // change.
    refresh();
}

void MeasurementsGroup::refresh() {
    const SessionFields& f = session_.fields();
    const auto rows =
        MeasurementWords::rows(f.telemetry ? f.telemetry->meter : std::nullopt, session_.channelFloorDB(),
                               f.captureLevel ? f.captureLevel->level : std::nullopt);
    // Rows pair by index, so MeasurementWords::rows must keep its order whatever readings it gets.
    // Stopping at the shorter list keeps a differing count from reading past either end.
    for (size_t i = 0; i < rows.size() && i < rows_.size(); ++i) {
        rows_[i].second->setText(QString::fromStdString(rows[i].value));
    }
}

std::vector<std::pair<QString, QString>> MeasurementsGroup::shownRows() const {
    std::vector<std::pair<QString, QString>> out;
    for (const auto& [label, value] : rows_) {
        out.emplace_back(label->text(), value->text());
    }
    return out;
}

} // namespace corvane::app
