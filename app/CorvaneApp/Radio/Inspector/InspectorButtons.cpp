/*
 * Paints two borderless buttons by hand: one strokes a pencil or a circled minus, the other shows
 * nothing but its words. Both take their size and their drawing from the widget's font, so the
 * font set in the constructor governs the two together. The ink is picked on each paint from the
 * button's state, which means no colour has to be kept in step with presses.
 */
#include "Radio/Inspector/InspectorButtons.hpp"

#include "Theme/Theme.hpp"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvane::app {

GlyphButton::GlyphButton(Symbol symbol, QWidget* parent) : QAbstractButton(parent), symbol_(symbol) {
    setFont(Theme::Font::editGlyph());
    setCursor(Qt::PointingHandCursor);
    // A click keeps the focus where it is; Tab still reaches the button.
    setFocusPolicy(Qt::TabFocus);
}

QSize GlyphButton::sizeHint() const {
    // QFontInfo gives the pixel size in use even when the font was set in points, where
    // QFont::pixelSize() gives -1. A 13 px font makes a 15 px square.
    const int side = QFontInfo(font()).pixelSize() + 2;
    return {side, side};
}

void GlyphButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor ink = Theme::inkFaint();
    if (isDown()) {
        ink = Theme::inkSecondary();
    } else if (underMouse()) {
        ink = Theme::inkTertiary();
    }
    const double s = QFontInfo(font()).pixelSize();
    const QPointF c = QRectF(rect()).center();
    // The stroke scales with the glyph but never drops below 1 px: size 20 gives 2, size 8 gives 1
    // rather than 0.8.
    p.setPen(QPen(ink, std::max(1.0, s * 0.1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (symbol_ == Symbol::pencil) {
        // Drawn lying along x, then turned so it points at the bottom left.
        p.translate(c);
        p.rotate(-45);
        const double h = 0.12 * s;
        QPainterPath body;
        body.moveTo(0.5 * s, -h);
        body.lineTo(-0.28 * s, -h);
        body.lineTo(-0.52 * s, 0);
        body.lineTo(-0.28 * s, h);
        body.lineTo(0.5 * s, h);
        body.closeSubpath();
        p.drawPath(body);
        p.drawLine(QPointF(0.34 * s, -h), QPointF(0.34 * s, h));
    } else {
        // With s = 20 the radius is 8.4 and half the stroke adds 1, so the ring reaches 9.4 from
        // the centre, inside the 11 that sizeHint leaves.
        const double r = 0.42 * s;
        p.drawEllipse(c, r, r);
        p.drawLine(c + QPointF(-0.2 * s, 0), c + QPointF(0.2 * s, 0));
    }
}

PlainTextButton::PlainTextButton(const QString& text, const QFont& font, const QColor& colour,
                                 QWidget* parent)
    : QAbstractButton(parent), colour_(colour) {
    setText(text);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QSize PlainTextButton::sizeHint() const {
    const QFontMetricsF fm(font());
    // Rounded up, since a width of 30.2 cut to 30 could clip the last letter.
    return {int(std::ceil(fm.horizontalAdvance(text()))), int(std::ceil(fm.height()))};
}

void PlainTextButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor ink = colour_;
    if (isDown()) {
        ink = Theme::ink();
    }
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

} // namespace corvane::app
