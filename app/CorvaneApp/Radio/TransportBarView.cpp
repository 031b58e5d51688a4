/*
 * Builds the radio's row of controls and keeps its spacing in step with the bar's width. The
 * constructor makes the controls, places them left to right in an inner row widget that fills the
 * bar, and then sets the Tab order. After that the bar only answers events: a resize chooses the
 * spacing again, and a paint fills the ground behind the row.
 */
#include "Radio/TransportBarView.hpp"

#include "Radio/Transport/FrequencyField.hpp"
#include "Radio/Transport/PlayButton.hpp"
#include "Radio/Transport/PopupButton.hpp"
#include "Radio/Transport/SquelchTrack.hpp"
#include "Radio/Transport/StepArrows.hpp"
#include "Radio/Transport/TransportPopups.hpp"
#include "Radio/Transport/VolumeControl.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Block.hpp"
#include "Theme/Rule.hpp"
#include "Theme/TabPart.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QPainter>

#include <iterator>

namespace corvane::app {

// Members are initialised in the order the header declares them, so row_ exists before the
// controls that take it as parent. field_ starts without a parent, and the Tuning block built
// below takes it.
TransportBarView::TransportBarView(AppSession& session, QWidget* parent)
    : QWidget(parent), row_(new QWidget(this)), play_(new PlayButton(session, row_)),
      field_(new FrequencyField(session)), mode_(new ModePopup(session, row_)),
      width_(new WidthPopup(session, row_)), squelch_(new SquelchTrack(session, row_)),
      volume_(new VolumeControl(session, false, row_)) {
    setObjectName(QStringLiteral("TransportBarView"));
    declareTabPart(this, TabPart::radioTransport);
    identifiedGroup(row_, QStringLiteral("transport"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(row_);
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(18, 12, 18, 10);
    // A width of 0 means not yet known and gives 20; resizeEvent sets the real value.
    row->setSpacing(spacingFor(0));
    row->addWidget(play_, 0, Qt::AlignVCenter);
    auto* tuning = new Block(QStringLiteral("Tuning"), field_, row_);
    tuning->setObjectName(QStringLiteral("FrequencyBlock"));
    row->addWidget(tuning, 0, Qt::AlignTop);
    row->addWidget(mode_, 0, Qt::AlignTop);
    row->addWidget(width_, 0, Qt::AlignTop);
    row->addWidget(new Rule(Qt::Vertical, Theme::border(), row_));
    row->addWidget(squelch_, 1, Qt::AlignTop);
    row->addWidget(volume_, 0, Qt::AlignTop);
    // Tab goes along the row as it reads; the field joined the chain last, when its block took it.
    QWidget* const order[] = {
        play_,           field_,           field_->arrows()->up(), field_->arrows()->down(),
        mode_->button(), width_->button(), volume_->slider()};
    for (size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
}

void TransportBarView::resizeEvent(QResizeEvent*) {
    // A bar 959 wide gets 12, one 960 wide gets 20.
    row_->layout()->setSpacing(spacingFor(width()));
}

void TransportBarView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::chrome());
}

} // namespace corvane::app
