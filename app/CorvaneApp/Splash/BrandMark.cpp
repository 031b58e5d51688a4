/*
 * Draws a ring around a dot, with all proportions taken from one size, onto any painter or as a
 * widget. BrandMark::paint fills the outline that ringPath builds and then adds the dot at the
 * same centre. BrandMarkView fixes its size from the mark and paints it at its middle with the
 * current opacity.
 */
#include "Splash/BrandMark.hpp"

#include "Theme/AccessibilityTree.hpp"

#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace corvane::app {

QPainterPath ringPath(const QRectF& rect, double radius, double lineWidth) {
    const double r = std::max(radius, 0.0);
    // Qt strokes a width of 0 one pixel wide; a ring of no line paints nothing.
    if (lineWidth <= 0) {
        return QPainterPath();
    }
    QPainterPath circle;
    circle.addEllipse(rect.center(), r, r);
    QPainterPathStroker stroker;
    stroker.setWidth(lineWidth);
    stroker.setMiterLimit(10);
    return stroker.createStroke(circle);
}

void BrandMark::paint(QPainter& painter, QPointF centre) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // At size 13 the line is 1.2 wide and the radius (13 - 1.2) / 2 = 5.9, so the outer edge, 5.9
    // + 0.6 = 6.5, just touches the square.
    const QRectF square(centre.x() - size / 2, centre.y() - size / 2, size, size);
    painter.fillPath(ringPath(square, ringRadius(), strokeWidth()), colour);
    const double d = dotDiameter();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(centre, d / 2, d / 2);
    painter.restore();
}

BrandMarkView::BrandMarkView(BrandMark mark, QWidget* parent) : QWidget(parent), mark_(std::move(mark)) {
    // Rounded up so that a fractional size is not cut off: 12.5 gives 13.
    const int side = static_cast<int>(std::ceil(mark_.size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    // The mark is decoration: assistive technologies do not see it.
    decorative(this);
}

void BrandMarkView::setOpacity(double opacity) {
    if (opacity != opacity_) {
        opacity_ = opacity;
        update();
    }
}

QSize BrandMarkView::sizeHint() const {
    const int side = static_cast<int>(std::ceil(mark_.size));
    return {side, side};
}

void BrandMarkView::paintEvent(QPaintEvent*) {
    if (opacity_ <= 0) {
        return;
    }
    QPainter p(this);
    p.setOpacity(opacity_);
    mark_.paint(p, QRectF(rect()).center());
}

} // namespace corvane::app
