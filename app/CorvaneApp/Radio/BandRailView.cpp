/*
 * Builds the bar above the charts and keeps it in step with the session. A change to one of the
 * watched fields runs follow(), which derives the title, the two neighbour bands, what is visible
 * and the zoom buttons' state afresh from the session. The zoom buttons work the other way: zoom()
 * changes the session, then compares the visible range before and after to decide whether there is
 * an outcome to announce.
 */
#include "Radio/BandRailView.hpp"

#include "CorvaneClient/Readings/ViewWindow.hpp"
#include "Radio/BandRail.hpp"
#include "Radio/RailButtons.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/TabPart.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace corvane::app {

// watch_ is declared last, so the child widgets that follow() touches exist before the callback
// can run, and it is destroyed first, before QWidget deletes those children.
BandRailView::BandRailView(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session), title_(new QLabel(this)),
      below_(new NeighbourButton(session, RailBar::Side::below, this)), rail_(new BandRail(session, this)),
      above_(new NeighbourButton(session, RailBar::Side::above, this)), stretch_(new QWidget(this)),
      zoomOut_(new ZoomButton(false, this)), zoomIn_(new ZoomButton(true, this)),
      watch_(session,
             {Field::state, Field::heldCapture, Field::heldChannel, Field::selectedBandID, Field::viewSpanHz,
              Field::viewCentreHz, Field::viewTunedHz, Field::requestedHz, Field::sweep},
             [this] { follow(); }) {
    identifiedGroup(this, QStringLiteral("rail"));
    declareTabPart(this, TabPart::radioRail);
    // Qt no longer clears the background, so paintEvent must go on filling the whole rect.
    setAttribute(Qt::WA_OpaquePaintEvent);
    title_->setObjectName(QStringLiteral("rail.title"));
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(Theme::Font::title());
    QPalette ink = title_->palette();
    ink.setColor(QPalette::WindowText, Theme::ink());
    title_->setPalette(ink);
    title_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    stretch_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stretch_->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(10);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addWidget(below_, 0, Qt::AlignVCenter);
    // The rail and the stretch share factor 1 and follow() shows one or the other. A hidden widget
    // takes no room in the layout, so the zoom buttons stay at the right edge either way.
    row->addWidget(rail_, 1, Qt::AlignVCenter);
    row->addWidget(above_, 0, Qt::AlignVCenter);
    row->addWidget(stretch_, 1);
    auto* zoom = new QHBoxLayout();
    zoom->setSpacing(2);
    zoom->addWidget(zoomOut_);
    zoom->addWidget(zoomIn_);
    row->addLayout(zoom);

    connect(zoomOut_, &QAbstractButton::clicked, this, [this] { this->zoom(AppSession::zoomOut); });
    connect(zoomIn_, &QAbstractButton::clicked, this, [this] { this->zoom(AppSession::zoomIn); });
    // Fills the bar once now, without waiting for a first change.
    follow();
}

void BandRailView::zoom(uint64_t (*step)(uint64_t spanHz, uint64_t sampleRate, int64_t bins)) {
    const auto before = session_.visibleRange();
    session_.stepZoom(step);
    // The focus stays on the button: what it now shows is told in the rail's words.
    const auto shown = session_.visibleRange();
    // A step that leaves the range as it was, or a session without a range, announces nothing.
    if (shown && shown != before) {
        announce(this, QStringLiteral("rail.zoomed"),
                 QString::fromStdString(ViewWindow::spanWords(shown->upper - shown->lower) + " across, " +
                                        ViewWindow::valueWords(*shown)));
    }
}

void BandRailView::follow() {
    const auto band = session_.band();
    title_->setText(QString::fromStdString(RailBar::title(band, session_.displayHz())));
    const auto range = session_.railRange();
    rail_->setVisible(range.has_value());
    stretch_->setVisible(!range);
    const Band* lower = nullptr;
    const Band* upper = nullptr;
    // Lives outside the block below so that pointers from neighbours() into it still hold when
    // setBand() reads them.
    std::vector<Band> tunable;
    if (range) {
        for (const Band* b : session_.tunableBands()) {
            tunable.push_back(*b);
        }
        const BandNeighbours n = Bands::neighbours(range->lower, range->upper, tunable);
        lower = n.below;
        upper = n.above;
    }
    // Without a rail range both buttons get a null band and an empty range.
    below_->setBand(lower, range);
    above_->setBand(upper, range);

    const auto visible = session_.visibleRange();
    zoomOut_->setEnabled(session_.canZoomOut());
    zoomIn_->setEnabled(session_.canZoomIn());
    // The same words serve as tooltip and accessible name, and they depend on the visible range,
    // so they are set again on each call.
    for (auto [button, in] : {std::pair{zoomOut_, false}, std::pair{zoomIn_, true}}) {
        const QString help = QString::fromStdString(RailBar::zoomHelp(in, visible));
        button->setToolTip(help);
        keepAccessibleName(button, help);
    }
}

void BandRailView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::panelHeader());
}

} // namespace corvane::app
