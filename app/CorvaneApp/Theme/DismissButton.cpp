#include "Theme/DismissButton.hpp"

#include "Theme/Theme.hpp"

#include <QPainter>

namespace corvane::app {

DismissButton::DismissButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // A click leaves the focus where it is; Tab reaches the button.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Dismiss"));
    setFixedSize(sizeHint());
}

QSize DismissButton::sizeHint() const {
    return {16, 16};
}

void DismissButton::paintEvent(QPaintEvent*) {
    // The glyph's font size gives the cross: about 60% of it, a hairline heavier than a rule.
    const double side = QFontInfo(Theme::Font::closeGlyph()).pixelSize() * 0.6;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Theme::inkFaint(), 1.3, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = QRectF(rect()).center();
    p.drawLine(c + QPointF(-side / 2, -side / 2), c + QPointF(side / 2, side / 2));
    p.drawLine(c + QPointF(-side / 2, side / 2), c + QPointF(side / 2, -side / 2));
}

} // namespace corvane::app
