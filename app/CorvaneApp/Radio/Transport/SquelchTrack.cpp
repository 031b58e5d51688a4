/*
 * Draws the channel's level with the squelch marker over it, turns pointer moves into squelch
 * writes, and words the same reading in a caption and a legend. The session watch and the
 * telemetry feed's meter change both lead to refresh(), which reads channel and meter again, sets
 * the words, has fit() pick what there is room for and repaints the track. Track keeps no reading
 * of its own: it hands the pointer's x to press(), drag() and release() and asks its owner for the
 * values while painting. The state they share is dragDB_, which overrides the channel's squelch
 * from the first drag() until a release, a disable or a hide clears it.
 */
#include "Radio/Transport/SquelchTrack.hpp"

#include "CorvaneClient/Readings/ChannelReading.hpp"
#include "CorvaneClient/Readings/SquelchScale.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/FitChoice.hpp"
#include "Theme/SectionHeader.hpp"
#include "Theme/Theme.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace corvane::app {

namespace {

// Stands for no reading: power() gives it without a meter, shownSquelch() without a channel.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr int rowSpacing = 6;

QLabel* label(const char* id, const QFont& font, const QColor& ink, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromUtf8(id));
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, ink);
    l->setPalette(p);
    return l;
}

// The caption's words move with the level, too often to announce: they are read when asked. A label
// announces each new text unless it has a name set, so it is given one that is never read, and its
// interface reads the text shown.
constexpr const char* quietProperty = "corvaneQuietCaption";

class QuietCaption : public QAccessibleWidget {
public:
    explicit QuietCaption(QLabel* l) : QAccessibleWidget(l, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? static_cast<const QLabel*>(widget())->text()
                                      : QAccessibleWidget::text(t);
    }
};

// Returning null passes the object on to Qt's next factory, so labels without the property keep
// their usual interface. Qt caches the interface it gets, so the property has to be there before
// the label is first asked about.
QAccessibleInterface* quietCaptionFactory(const QString&, QObject* object) {
    auto* l = qobject_cast<QLabel*>(object);
    return l != nullptr && l->property(quietProperty).toBool() ? new QuietCaption(l) : nullptr;
}

QLabel* quietCaption(const char* id, QWidget* parent) {
    // Runs once per process, however many captions are made. Qt asks the factory installed last
    // first, so this one comes ahead of anything installAccessibility() installs.
    static const bool installed = [] {
        installAccessibility();
        QAccessible::installFactory(quietCaptionFactory);
        return true;
    }();
    (void)installed;
    QLabel* l = label(id, Theme::Font::valueSmall(), Theme::inkMuted(), parent);
    // Set before the name: setAccessibleName() sends an accessibility event, which can create and
    // cache the label's interface.
    l->setProperty(quietProperty, true);
    l->setAccessibleName(QStringLiteral("Squelch"));
    return l;
}

void ink(QLabel* l, const QColor& c) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

// Measured from font and text, not from the widget's size, so it holds for a label that is hidden
// at the moment.
double need(const QLabel* l) {
    return FitChoice::advance(l->font(), l->text());
}

// The track itself: the well, the level fill and the marker, taking the pointer.
class Track : public QWidget {
public:
    // Runs inside the owner's initializer list, so it keeps the reference and calls none of the
    // owner's methods. The owner is also the parent, which deletes the track.
    explicit Track(SquelchTrack& owner) : QWidget(&owner), owner_(owner) {
        identifiedGroup(this, QStringLiteral("transport.squelch.track"));
        setFixedHeight(18);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        const double w = r.width();
        // Indexes 0 to 3 are used below, so the theme has to supply at least four stops.
        const auto& stops = Theme::levelStops();
        QPainterPath clip;
        clip.addRoundedRect(r, 4, 4);
        // Rounds the corners of all that is filled below and cuts off the top of the marker's dot,
        // which starts 2 px above the widget.
        p.setClipPath(clip);

        QLinearGradient well(r.topLeft(), r.topRight());
        well.setColorAt(0, Theme::meterWell());
        well.setColorAt(1, stops[0]);
        p.fillRect(r, well);

        const double level = SquelchScale::x(owner_.power(), w);
        // The bar starts at x = 3, so a level at x = 50 gives a fill of 47 and the bar ends at 50.
        // A NaN would come through std::max in this argument order and then fail the test below,
        // leaving no bar.
        const double fill = std::max(level - 3, 0.0);
        if (fill > 0) {
            const QRectF bar(3, 3, fill, r.height() - 6);
            // The ramp spans the bar, not the whole track, so its last colour sits at the live
            // level wherever that is.
            QLinearGradient ramp(bar.topLeft(), bar.topRight());
            ramp.setColorAt(0, stops[1]);
            ramp.setColorAt(0.5, stops[2]);
            ramp.setColorAt(1, stops[3]);
            QPainterPath shape;
            shape.addRoundedRect(bar, 2, 2);
            p.fillPath(shape, ramp);
        }

        const double marker = SquelchScale::x(owner_.shownSquelch(), w);
        const QColor& markInk = isEnabled() ? Theme::ink() : Theme::inkDisabled();
        // Bar and dot share one centre: for a marker at 100 the bar covers 98.75 to 101.25 and the
        // dot 96.5 to 103.5.
        p.fillRect(QRectF(marker - 1.25, 0, 2.5, r.height()), markInk);
        p.setPen(Qt::NoPen);
        p.setBrush(markInk);
        p.drawEllipse(QRectF(marker - 3.5, -2, 7, 7));

        // The edge is drawn unclipped and inset by half its 1 px pen, so the whole stroke lies
        // inside the widget.
        p.setClipping(false);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Theme::border(), 1));
        QPainterPath edge;
        edge.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.drawPath(edge);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            owner_.press(e->position().x());
        }
    }
    // Qt keeps sending moves to the pressed widget after the pointer has left it, so x can be
    // negative or beyond the track's width.
    void mouseMoveEvent(QMouseEvent* e) override {
        if (e->buttons() & Qt::LeftButton) {
            owner_.drag(e->position().x());
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            owner_.release(e->position().x());
        }
    }

private:
    SquelchTrack& owner_;
};

} // namespace

// watch_ is declared last in the class, so the labels and the track that its callback reaches
// through refresh() are made before it.
SquelchTrack::SquelchTrack(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session), header_(new QWidget(this)),
      title_(new SectionHeader(QStringLiteral("Squelch"), header_)),
      caption_(quietCaption("transport.squelch.caption", header_)),
      captionShort_(quietCaption("transport.squelch.caption.short", header_)), track_(new Track(*this)),
      legend_(new QWidget(this)),
      below_(label("transport.squelch.words.below", Theme::Font::footnote(), Theme::inkFaintest(), legend_)),
      marker_(label("transport.squelch.words.marker", Theme::Font::valueSmall(), Theme::inkFaint(), legend_)),
      above_(label("transport.squelch.words.above", Theme::Font::footnote(), Theme::inkFaintest(), legend_)),
      watch_(session, {Field::heldChannel, Field::heldCapture, Field::state}, [this] { refresh(); }) {
    identifiedGroup(this, QStringLiteral("transport.squelch"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    auto* head = new QHBoxLayout(header_);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(rowSpacing);
    head->addWidget(title_);
    head->addStretch(1);
    // Both captions stay in the layout; fit() shows at most one of them.
    head->addWidget(caption_);
    head->addWidget(captionShort_);
    column->addWidget(header_);
    column->addWidget(track_);
    auto* legend = new QHBoxLayout(legend_);
    legend->setContentsMargins(0, 0, 0, 0);
    legend->setSpacing(rowSpacing);
    below_->setText(QStringLiteral("muted below"));
    above_->setText(QStringLiteral("heard above"));
    legend->addWidget(below_);
    legend->addStretch(1);
    legend->addWidget(marker_);
    legend->addStretch(1);
    legend->addWidget(above_);
    // The blank that stands in keeps the row's height.
    legend_->setFixedHeight(static_cast<int>(std::ceil(
        std::max(QFontMetricsF(Theme::Font::footnote()).height(), QFontMetricsF(Theme::Font::valueSmall()).height()))));
    column->addWidget(legend_);
    column->addStretch(1);
    // An explicit minimum stops the layout from imposing the labels' own widths, so the control
    // can shrink to where fit() has to choose.
    setMinimumWidth(60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The feed may be null, and then only the watch brings changes. Its signal carries a bit mask,
    // and changes without the meter bit are passed over.
    if (ChannelTelemetryFeed* feed = session.fields().telemetry.get()) {
        connect(feed, &ChannelTelemetryFeed::changed, this, [this](unsigned changes) {
            if (changes & ChannelTelemetryFeed::meterChanged) {
                refresh();
            }
        });
    }
    refresh();
}

// While a drag lasts, its value wins over the channel's, so a report arriving meanwhile does not
// pull the marker from under the pointer.
double SquelchTrack::shownSquelch() const {
    if (dragDB_) {
        return *dragDB_;
    }
    const auto ch = session_.channel();
    return ch ? ch->squelch_db() : nan;
}

double SquelchTrack::power() const {
    const auto* feed = session_.fields().telemetry.get();
    return feed && feed->meter ? feed->meter->power_dbfs() : nan;
}

bool SquelchTrack::open() const {
    const auto* feed = session_.fields().telemetry.get();
    return feed && feed->meter && feed->meter->squelch_open();
}

void SquelchTrack::refresh() {
    // Must come before the readings. Losing the channel in mid-drag disables the control here, and
    // changeEvent() at once drops the drag and calls refresh() again; that inner call changes
    // nothing more in the enabled state, so it ends there. The outer call then reads the squelch
    // without the stale drag.
    setEnabled(session_.channel().has_value());
    const double squelch = shownSquelch();
    const double level = power();
    const bool isOpen = open();
    caption_->setText(QString::fromStdString(SquelchCaption::words(squelch, level, isOpen, false)));
    captionShort_->setText(QString::fromStdString(SquelchCaption::words(squelch, level, isOpen, true)));
    const QColor& c = isOpen ? Theme::good() : Theme::inkMuted();
    ink(caption_, c);
    ink(captionShort_, c);
    marker_->setText(QString::fromStdString(SquelchScale::markerWords(squelch)));
    // After the texts, since fit() measures them.
    fit();
    track_->update();
}

void SquelchTrack::fit() {
    const double width = this->width();
    const double title = need(title_) + rowSpacing;
    // Index 0 is the long caption and 1 the short one; with any other result both are hidden.
    const size_t caption = FitChoice::first({title + need(caption_), title + need(captionShort_)}, width);
    caption_->setVisible(caption == 0);
    captionShort_->setVisible(caption == 1);
    // The legend only where both it and the header with the long caption fit.
    const double legend = need(below_) + need(marker_) + need(above_) + 4 * rowSpacing;
    // With words of 70, 40 and 70 px the legend needs 204 with its four gaps of 6. If the long
    // header needs 186, a control 200 px wide hides the legend although the header fits. The
    // labels are hidden rather than legend_, so the row stays.
    const bool shown = std::max(legend, title + need(caption_)) <= width;
    for (QLabel* l : {below_, marker_, above_}) {
        l->setVisible(shown);
    }
}

void SquelchTrack::resizeEvent(QResizeEvent*) {
    fit();
}

void SquelchTrack::press(double x) {
    drag(x);
}

void SquelchTrack::drag(double x) {
    if (!isEnabled()) {
        return;
    }
    const double db = SquelchScale::dbAt(x, track_->width());
    // Stored before the write, so any refresh that setSquelch() sets off already shows the
    // pointer's value.
    dragDB_ = db;
    session_.setSquelch(db);
    refresh();
}

void SquelchTrack::release(double x) {
    // No drag is on, for instance because dropDrag() ended it while the button was still down: the
    // late release then writes nothing.
    if (!dragDB_) {
        return;
    }
    // Cleared before the last write, so from here on the marker shows the channel's own squelch
    // again.
    dragDB_.reset();
    session_.setSquelch(SquelchScale::dbAt(x, track_->width()));
    refresh();
}

void SquelchTrack::dropDrag() {
    // The test keeps refresh() from running on each hide or disable, and ends the round that
    // refresh() itself can start by disabling the control.
    if (dragDB_) {
        dragDB_.reset();
        refresh();
    }
}

void SquelchTrack::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange && !isEnabled()) {
        dropDrag();
    }
    QWidget::changeEvent(e);
}

void SquelchTrack::hideEvent(QHideEvent* e) {
    dropDrag();
    QWidget::hideEvent(e);
}

} // namespace corvane::app
