/*
 * Builds the small controls that float over the spectrum from one painted button type. PlateButton
 * adds padding around the size a subclass reports and hands it the rectangle inside that padding
 * to paint, so a subclass deals with its content alone. The max-hold chip joins two such buttons
 * and keeps no hold flag of its own: presses go to the session, and refresh() reads the flag and
 * the held rows back. That happens on a change of either and when the clear button loses the
 * focus, which decides whether it may be disabled.
 */
#include "Display/SpectrumChips.hpp"

#include "Session/AppSession.hpp"
#include "Session/SessionWatch.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace corvane::app {

namespace {

// Used by both sizeHint() and paintEvent() of PlateButton, which must agree for the content to
// fit.
constexpr int padX = 7;
constexpr int padY = 4;

QSize textSize(const QFont& font, const QString& text) {
    const QFontMetrics m(font);
    return {m.horizontalAdvance(text), m.height()};
}

// The toggle's label: a check box, the hold trace's legend bar and "max hold".
class HoldToggle : public PlateButton {
public:
    HoldToggle(AppSession& session, QWidget* parent) : PlateButton(parent), session_(session) {}

protected:
    static constexpr int spacing = 5;
    int boxSide() const { return QFontMetrics(Theme::Font::checkGlyph()).height() - 4; }
    QSize contentSize() const override {
        const QSize words = textSize(Theme::Font::valueSmall(), QStringLiteral("max hold"));
        // The widths run in the order paintContent() lays them out: box, gap, a 10 px legend bar,
        // gap, words. With a box side of 12 that is 12 + 5 + 10 + 5 = 32 before the words; a
        // change to one part has to be made in both places.
        return {boxSide() + spacing + 10 + spacing + words.width(), std::max(words.height(), boxSide())};
    }
    void paintContent(QPainter& p, const QRect& r) override {
        // Read from the session at each paint, not from the button's own checked state, so the box
        // shows what the session holds.
        const bool on = session_.fields().maxHold;
        const int side = boxSide();
        // One less than the side and offset by half a pixel, so the 1 px outline stays within the
        // side: 12 gives a path 11 wide, from 0.5 to 11.5.
        const QRectF box(r.left() + 0.5, r.center().y() - side / 2.0 + 0.5, side - 1, side - 1);
        if (on) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::good());
            p.drawRoundedRect(box, 2, 2);
            // The check is cut out of the filled box in the plate's colour.
            p.setPen(QPen(Theme::ground(), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            // The check's corners are fractions of the box, so it scales with the font that sets
            // boxSide().
            const QPointF a(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
            const QPointF b(box.left() + box.width() * 0.43, box.top() + box.height() * 0.72);
            const QPointF c(box.left() + box.width() * 0.78, box.top() + box.height() * 0.3);
            p.drawPolyline(QPolygonF({a, b, c}));
        } else {
            p.setPen(QPen(Theme::inkFaint(), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, 2, 2);
        }
        const double barX = r.left() + side + spacing;
        // The same ink and opacity as the hold trace in SpectrumView, which this bar is the legend
        // for.
        QColor legend = Theme::good();
        legend.setAlphaF(0.5f);
        p.fillRect(QRectF(barX, r.center().y() - 0.25, 10, 1.5), legend);
        p.setFont(Theme::Font::valueSmall());
        p.setPen(Theme::inkTertiary());
        p.drawText(QRect(static_cast<int>(barX) + 10 + spacing, r.top(), r.width(), r.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("max hold"));
    }

private:
    AppSession& session_;
};

class ClearButton : public PlateButton {
public:
    explicit ClearButton(std::function<void()> left, QWidget* parent)
        : PlateButton(parent), left_(std::move(left)) {}
    // Nothing to clear: drawn as off. It stays enabled while it holds the focus, so the focus stays.
    bool idle = false;

protected:
    QSize contentSize() const override { return textSize(Theme::Font::valueSmall(), QStringLiteral("clear")); }
    void focusOutEvent(QFocusEvent* e) override {
        // The base class handles the event first; then the owner's callback can disable a button
        // that stayed enabled only for the focus.
        PlateButton::focusOutEvent(e);
        left_();
    }
    void paintContent(QPainter& p, const QRect& r) override {
        p.setFont(Theme::Font::valueSmall());
        QColor ink = Theme::inkTertiary();
        if (!isEnabled() || idle) {
            ink = Theme::inkDisabled();
        }
        p.setPen(ink);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("clear"));
    }

private:
    std::function<void()> left_;
};

// The plate's border over the chip's buttons; the mouse goes through it.
class PlateBorder : public QWidget {
public:
    // A child widget of its own, because Qt paints children after their parent: a border drawn in
    // the chip's paintEvent() would lie under the buttons.
    explicit PlateBorder(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Theme::border(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
};

QString holdHelp(bool on) {
    return on ? QStringLiteral("Hide max hold") : QStringLiteral("Show max hold");
}

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 16); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::border()); }
};

} // namespace

void paintPlate(QWidget& widget) {
    QPainter p(&widget);
    p.setRenderHint(QPainter::Antialiasing);
    // The same inset and radius as the border paths, so fill and border line up. Only the fill is
    // drawn here; the border comes later, from PlateBorder or EdgeMarker.
    const QRectF r = QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = Theme::ground();
    fill.setAlphaF(0.85f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, 4, 4);
}

QSize PlateButton::sizeHint() const {
    // Content of 40 × 14 gives a button of 54 × 22, and paintEvent() takes the same padding off
    // again.
    return contentSize() + QSize(2 * padX, 2 * padY);
}

void PlateButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintContent(p, rect().adjusted(padX, padY, -padX, -padY));
}

EdgeMarker::EdgeMarker(QWidget* parent) : PlateButton(parent) {
    setObjectName(QStringLiteral("spectrum.edge"));
    setToolTip(QStringLiteral("Show the tuned channel"));
    setAccessibleName(QStringLiteral("Show the tuned channel"));
    setCursor(Qt::PointingHandCursor);
    // A click leaves the focus where it is; Tab reaches the marker.
    setFocusPolicy(Qt::TabFocus);
}

void EdgeMarker::setWords(const std::string& words) {
    const QString next = QString::fromStdString(words);
    if (next == words_) {
        return;
    }
    words_ = next;
    setText(words_);
    // The marker sits in no layout, so it takes its new size itself; where it goes is left to the
    // owner.
    resize(sizeHint());
    update();
}

QSize EdgeMarker::contentSize() const {
    return textSize(Theme::Font::valueSmall(), words_);
}

void EdgeMarker::paintEvent(QPaintEvent* event) {
    // Plate, words and border each use their own painter, one after the other. A widget takes one
    // active painter at a time, so none may be open when the next begins.
    paintPlate(*this);
    PlateButton::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Theme::border(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

void EdgeMarker::paintContent(QPainter& p, const QRect& r) {
    p.setFont(Theme::Font::valueSmall());
    p.setPen(Theme::accent());
    p.drawText(r, Qt::AlignCenter, words_);
}

MaxHoldChip::MaxHoldChip(AppSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    toggle_ = new HoldToggle(session_, this);
    toggle_->setObjectName(QStringLiteral("spectrum.maxhold"));
    // The callback uses clear_, which is set by the time the button can lose the focus.
    clear_ = new ClearButton([this] { refresh(); }, this);
    clear_->setObjectName(QStringLiteral("spectrum.clear"));
    clear_->setToolTip(QStringLiteral("Clear max hold"));
    clear_->setAccessibleName(QStringLiteral("Clear max hold"));
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(toggle_), static_cast<QAbstractButton*>(clear_)}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::TabFocus);
    }
    // A check box named by the words it shows, checked while the hold shows; what a press does is
    // its help.
    toggle_->setAccessibleName(QStringLiteral("Max hold"));
    accessibleSwitch(toggle_, [this] { return session_.fields().maxHold; });
    row->addWidget(toggle_);
    row->addWidget(new Divider(this), 0, Qt::AlignVCenter);
    row->addWidget(clear_);
    // Nothing is flipped here; the tick and the help text follow the session's flag.
    connect(toggle_, &QAbstractButton::clicked, this, [this] { session_.setMaxHold(!session_.fields().maxHold); });
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        // The button stays enabled while it has the focus, so a press can arrive with no rows
        // held.
        if (session_.fields().spectrum->hold.rows > 0) {
            session_.clearMaxHold();
        }
    });
    connect(session_.fields().spectrum.get(), &SpectrumFeed::changed, this, [this](unsigned changes) {
        if (changes & SpectrumFeed::holdChanged) {
            refresh();
        }
    });
    watch_ = std::make_unique<SessionWatch>(session_, FieldSet{Field::maxHold}, [this] {
        refresh();
        tellChanges(toggle_);
    });
    // Left out of the row, since it covers the whole chip. It has to exist before the chip is
    // resized, as resizeEvent() uses it unchecked.
    border_ = new PlateBorder(this);
    refresh();
    tellChanges(toggle_);
    resize(sizeHint());
}

void MaxHoldChip::resizeEvent(QResizeEvent*) {
    border_->setGeometry(rect());
    border_->raise();
}

// Defined here because the header only declares SessionWatch, and unique_ptr needs the full type
// to delete it.
MaxHoldChip::~MaxHoldChip() = default;

void MaxHoldChip::refresh() {
    const QString help = holdHelp(session_.fields().maxHold);
    if (toggle_->toolTip() != help) {
        toggle_->setToolTip(help);
    }
    // Disabled under the focus, it would throw the focus on to whatever follows the chart.
    const bool some = session_.fields().spectrum->hold.rows > 0;
    auto* clear = static_cast<ClearButton*>(clear_);
    clear->idle = !some;
    // With no rows held the button is disabled, unless it has the focus: then it stays enabled and
    // is only drawn as off. Once the focus leaves, refresh() runs again and disables it.
    const bool enabled = some || clear_->hasFocus();
    if (clear_->isEnabled() != enabled) {
        clear_->setEnabled(enabled);
    }
    // Repainted even when the enabled state stays the same, as the flag or idle may have changed
    // alone.
    toggle_->update();
    clear_->update();
}

void MaxHoldChip::takeFocus() {
    // The toggle is the one to take it, as refresh() can leave the clear button disabled.
    toggle_->setFocus(Qt::OtherFocusReason);
}

void MaxHoldChip::paintEvent(QPaintEvent*) {
    paintPlate(*this);
}

} // namespace corvane::app
