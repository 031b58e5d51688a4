/*
 * Draws a clickable title line and builds or deletes the content below it to match a flag that the
 * caller owns. A click, a key press or an accessibility action ends in toggle(), which writes the
 * flag and calls follow(). follow() reads the flag back and brings the chevron and the content
 * into line with it. The label keeps a copy of the flag for painting only.
 */
#include "Radio/Inspector/DisclosureRow.hpp"

#include "CorvaneClient/Text/ViewIdentifier.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Glyphs.hpp"
#include "Theme/Theme.hpp"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane::app {

namespace {

constexpr double padX = 16;
constexpr double padY = 9;
constexpr double spacing = 8;

double chevronSide() {
    return QFontInfo(Theme::Font::glyph()).pixelSize();
}

// The tallest of the title font, the hint font and the chevron, so that none of them is cut
// whichever fonts the theme uses.
double lineHeight() {
    return std::max({QFontMetricsF(Theme::Font::label()).height(),
                     QFontMetricsF(Theme::Font::valueSmall()).height(), chevronSide()});
}

} // namespace

DisclosureLabel::DisclosureLabel(const QString& title, const QString& hint, bool open,
                                 std::function<void()> press, QWidget* parent)
    : QWidget(parent), title_(title), hint_(hint), open_(open), press_(std::move(press)) {
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Needs the title and hint already set, as the hint size is measured from them.
    setFixedHeight(sizeHint().height());
}

void DisclosureLabel::setOpen(bool open) {
    if (open != open_) {
        open_ = open;
        update();
    }
}

// With a chevron of 10, a title of 60 and a hint of 40, the width is 2 * 16 + 10 + 8 + 60 + 8 + 40
// = 158. Without a hint its gap goes too, which leaves 110. Both sizes are rounded up so that
// fractional font metrics lose no pixel.
QSize DisclosureLabel::sizeHint() const {
    const double text =
        QFontMetricsF(Theme::Font::label()).horizontalAdvance(title_) +
        (hint_.isEmpty() ? 0 : spacing + QFontMetricsF(Theme::Font::valueSmall()).horizontalAdvance(hint_));
    return {static_cast<int>(std::ceil(2 * padX + chevronSide() + spacing + text)),
            static_cast<int>(std::ceil(2 * padY + lineHeight()))};
}

// Only the side padding is demanded, so a narrow panel can squeeze the line; paintEvent() then
// cuts the title.
QSize DisclosureLabel::minimumSizeHint() const {
    return {static_cast<int>(2 * padX), sizeHint().height()};
}

void DisclosureLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = chevronSide();
    const QRectF line(padX, padY, width() - 2 * padX, height() - 2 * padY);
    const QRectF chevron(line.left(), line.center().y() - side / 2, side, side);
    // Saved and restored around the glyph so that the quarter turn does not reach the texts.
    p.save();
    if (open_) {
        // A quarter turn clockwise about its centre: it points down.
        p.translate(chevron.center());
        p.rotate(90);
        // Moves the centre back after the turn, so the glyph is drawn with the same rectangle open
        // or closed.
        p.translate(-chevron.center());
    }
    drawGlyph(p, Glyph::chevronRight, chevron, Theme::Font::glyph(), Theme::inkFaintest());
    p.restore();
    const double titleLeft = chevron.right() + spacing;
    double titleRight = line.right();
    if (!hint_.isEmpty()) {
        const QFont& font = Theme::Font::valueSmall();
        const double w = QFontMetricsF(font).horizontalAdvance(hint_);
        p.setFont(font);
        p.setPen(Theme::inkFaint());
        p.drawText(QRectF(line.right() - w, line.top(), w, line.height()), Qt::AlignRight | Qt::AlignVCenter,
                   hint_);
        titleRight -= w + spacing;
    }
    p.setFont(Theme::Font::label());
    p.setPen(Theme::inkTertiary());
    p.drawText(QRectF(titleLeft, line.top(), std::max(0.0, titleRight - titleLeft), line.height()),
               Qt::AlignLeft | Qt::AlignVCenter, title_);
}

void DisclosureLabel::mousePressEvent(QMouseEvent* event) {
    // Accepting the left press makes this widget receive the release too; a press of another
    // button goes on to the parent.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void DisclosureLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the line does nothing, so a press can be taken back by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && press_) {
        // A copy: the press may rebuild what holds this line.
        const auto press = press_;
        press();
    }
}

// The label's initialiser already reads open_, so open_ has to stay declared before label_.
DisclosureRow::DisclosureRow(const QString& title, const QString& hint, Binding open, Content content,
                             QWidget* parent)
    : QWidget(parent), open_(std::move(open)), make_(std::move(content)),
      label_(new DisclosureLabel(
          title, hint, open_.read(), [this] { toggle(); }, this)),
      column_(new QVBoxLayout(this)) {
    pressableGroup(label_, toggleID(title), [this] { toggle(); });
    // Its state is its open section: a check box, checked while open, told as it flips.
    toggleable(
        label_, [this] { return open_.read(); }, [this] { toggle(); });
    // A click leaves the focus where it is; Tab reaches the line, and Space or Return opens it.
    label_->setFocusPolicy(Qt::TabFocus);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    column_->addWidget(label_);
    follow();
}

QString DisclosureRow::toggleID(const QString& title) {
    return QStringLiteral("inspector.") + QString::fromStdString(ViewIdentifier::slug(title.toStdString())) +
           QStringLiteral(".toggle");
}

void DisclosureRow::toggle() {
    open_.write(!open_.read());
    // Reads the flag again and does not assume the written value: if the caller's write did not
    // take, the row stays as it was.
    follow();
}

void DisclosureRow::follow() {
    const bool open = open_.read();
    label_->setOpen(open);
    tellChanges(label_);
    // Content that is already built is kept. The content widget becomes a child of the padded box,
    // so deleting the box deletes it too.
    if (open && content_ == nullptr) {
        auto* padded = new QWidget(this);
        auto* box = new QVBoxLayout(padded);
        box->setContentsMargins(16, 0, 16, 10);
        box->setSpacing(0);
        box->addWidget(make_(padded));
        content_ = padded;
        column_->addWidget(content_);
    } else if (!open && content_ != nullptr) {
        // Gone at once, so nothing of it is read while closed.
        delete content_;
        // Null marks the content as not built, so the next opening makes it anew, without anything
        // the old widget itself held.
        content_ = nullptr;
    }
}

} // namespace corvane::app
