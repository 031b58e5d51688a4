#pragma once

#include <QPainterPath>
#include <QRectF>

namespace corvane::app {

// The symbols the library draws, as paths filling the given box: icon themes differ between
// desktops, so none comes from one.
struct PathGlyphs {
    static QPainterPath play(const QRectF& box);
    static QPainterPath pause(const QRectF& box);
    // A bar and a triangle pointing at it: previous (left) and next (right).
    static QPainterPath previous(const QRectF& box);
    static QPainterPath next(const QRectF& box);
    // Pointing right; rotate the painter for down. Stroked, not filled.
    static QPainterPath chevron(const QRectF& box);
    // A ring and its handle; stroked.
    static QPainterPath magnifier(const QRectF& box);
};

} // namespace corvane::app
