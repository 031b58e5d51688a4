/*
 * Builds each symbol as a path from fractions of the box and leaves colour, filling and stroking
 * to the caller. The filled symbols are made of rectangles and closed triangles, while the chevron
 * and magnifier hold open lines that need a pen.
 */
#include "Theme/PathGlyphs.hpp"

namespace corvane::app {

namespace {

QPainterPath triangle(QPointF a, QPointF b, QPointF c) {
    QPainterPath p;
    p.moveTo(a);
    p.lineTo(b);
    p.lineTo(c);
    p.closeSubpath();
    return p;
}

} // namespace

// In a box 10 wide the triangle runs from 1.8 to 9.8, right of centre, as its weight lies towards
// its left edge.
QPainterPath PathGlyphs::play(const QRectF& box) {
    const double w = box.width() * 0.8;
    const double left = box.center().x() - w * 0.4;
    return triangle({left, box.top()}, {left + w, box.center().y()}, {left, box.bottom()});
}

// In a box 10 wide the bars cover 1.2 to 4.2 and 5.8 to 8.8.
QPainterPath PathGlyphs::pause(const QRectF& box) {
    QPainterPath p;
    const double bar = box.width() * 0.3;
    p.addRect(QRectF(box.left() + box.width() * 0.12, box.top(), bar, box.height()));
    p.addRect(QRectF(box.right() - box.width() * 0.12 - bar, box.top(), bar, box.height()));
    return p;
}

QPainterPath PathGlyphs::previous(const QRectF& box) {
    QPainterPath p;
    const double bar = box.width() * 0.16;
    p.addRect(QRectF(box.left(), box.top(), bar, box.height()));
    // The tip stops at the bar's inner edge, so the two shapes touch without overlapping.
    p.addPath(triangle({box.right(), box.top()}, {box.left() + bar, box.center().y()}, {box.right(), box.bottom()}));
    return p;
}

QPainterPath PathGlyphs::next(const QRectF& box) {
    QPainterPath p;
    const double bar = box.width() * 0.16;
    p.addRect(QRectF(box.right() - bar, box.top(), bar, box.height()));
    p.addPath(triangle({box.left(), box.top()}, {box.right() - bar, box.center().y()}, {box.left(), box.bottom()}));
    return p;
}

QPainterPath PathGlyphs::chevron(const QRectF& box) {
    QPainterPath p;
    const double x = box.center().x() - box.width() * 0.15;
    p.moveTo(x, box.top() + box.height() * 0.2);
    p.lineTo(x + box.width() * 0.3, box.center().y());
    p.lineTo(x, box.bottom() - box.height() * 0.2);
    return p;
}

QPainterPath PathGlyphs::magnifier(const QRectF& box) {
    QPainterPath p;
    // Taken from the width alone, so the ring stays a circle in a box that is not square.
    const double d = box.width() * 0.66;
    p.addEllipse(QRectF(box.left(), box.top(), d, d));
    // About where the ring crosses its diagonal, 0.854 d; the move starts a new subpath, so no
    // line joins the two.
    p.moveTo(box.left() + d * 0.85, box.top() + d * 0.85);
    p.lineTo(box.right(), box.bottom());
    return p;
}

} // namespace corvane::app
