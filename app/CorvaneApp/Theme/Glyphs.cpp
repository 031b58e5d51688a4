/*
 * Draws each symbol with a QPainter around the centre of the box, scaling offsets and stroke from
 * the font's pixel size, so the box places a glyph but does not size it. Stroked shapes share one
 * round-capped pen whose width comes from the font's weight, while solid shapes switch to a brush
 * and no pen. The painter's state is saved at the start and restored at the end, so every case can
 * change pen, brush or font freely.
 */
#include "Theme/Glyphs.hpp"

#include <QFontInfo>
#include <QPainter>
#include <QPainterPath>

namespace corvane::app {

namespace {

// A chevron's stroke weight grows with the font's weight, as the symbol fonts draw it.
double strokeFor(const QFont& font, double size) {
    // The heaviest weight is tested first, as Bold also passes the DemiBold test. At 20 pixels the
    // stroke is 3.2 for Bold, 2.6 for DemiBold and 2 for anything lighter.
    return size * (font.weight() >= QFont::Bold ? 0.16 : font.weight() >= QFont::DemiBold ? 0.13 : 0.1);
}

// The point c is the middle of the cone's wide right edge, not of the whole body, which reaches
// 0.5 s to its left. Callers shift c to balance what they draw beside it.
QPainterPath speaker(const QPointF& c, double s) {
    QPainterPath body;
    body.moveTo(c + QPointF(-0.5 * s, -0.17 * s));
    body.lineTo(c + QPointF(-0.28 * s, -0.17 * s));
    body.lineTo(c + QPointF(0.0, -0.42 * s));
    body.lineTo(c + QPointF(0.0, 0.42 * s));
    body.lineTo(c + QPointF(-0.28 * s, 0.17 * s));
    body.lineTo(c + QPointF(-0.5 * s, 0.17 * s));
    body.closeSubpath();
    return body;
}

} // namespace

void drawGlyph(QPainter& p, Glyph glyph, const QRectF& box, const QFont& font, const QColor& ink) {
    // QFontInfo gives pixels even for a font set in points, where QFont's own pixelSize would be
    // -1.
    const double size = QFontInfo(font).pixelSize();
    const QPointF c = box.center();
    const double w = strokeFor(font, size);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(ink, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::chevronUp:
    case Glyph::chevronDown: {
        const double hw = size * 0.42;
        // y grows downwards, so a positive hh puts the ends below the centre and the tip above it.
        // At size 20 the up chevron's ends lie 4.4 below and its tip 4.4 above; the sign flips
        // both for down.
        const double hh = size * 0.22 * (glyph == Glyph::chevronUp ? 1 : -1);
        QPainterPath path;
        path.moveTo(c + QPointF(-hw, hh));
        path.lineTo(c + QPointF(0, -hh));
        path.lineTo(c + QPointF(hw, hh));
        p.drawPath(path);
        break;
    }
    case Glyph::chevronRight: {
        QPainterPath path;
        path.moveTo(c + QPointF(-size * 0.2, -size * 0.38));
        path.lineTo(c + QPointF(size * 0.2, 0));
        path.lineTo(c + QPointF(-size * 0.2, size * 0.38));
        p.drawPath(path);
        break;
    }
    case Glyph::speakerSlash:
    case Glyph::speakerWave: {
        // The waves need room on the right, so their speaker moves further left: with the outer
        // arc the drawing runs from -0.68 to 0.42 of the size about the centre.
        const QPointF at = c + QPointF(glyph == Glyph::speakerWave ? -size * 0.18 : -size * 0.05, 0);
        // Filled without a pen, as an outline would fatten the body by half a stroke on each side;
        // the pen comes back for the waves or the slash.
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(speaker(at, size));
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        if (glyph == Glyph::speakerWave) {
            for (const double r : {0.3, 0.55}) {
                const QRectF arc(at.x() + 0.05 * size - r * size, at.y() - r * size, 2 * r * size, 2 * r * size);
                // Qt counts arc angles in sixteenths of a degree from three o'clock, so this spans
                // 50 degrees either side of due right.
                p.drawArc(arc, -50 * 16, 100 * 16);
            }
        } else {
            p.drawLine(c + QPointF(-size * 0.55, -size * 0.5), c + QPointF(size * 0.45, size * 0.5));
        }
        break;
    }
    case Glyph::plus:
        p.drawLine(c + QPointF(-size * 0.38, 0), c + QPointF(size * 0.38, 0));
        p.drawLine(c + QPointF(0, -size * 0.38), c + QPointF(0, size * 0.38));
        break;
    case Glyph::waveform: {
        const double heights[] = {0.3, 0.7, 0.45, 0.9, 0.5, 0.3};
        for (int i = 0; i < 6; ++i) {
            // Subtracting 2.5 centres the six bars: their offsets run from -0.4 to 0.4 of the
            // size.
            const double x = c.x() + (i - 2.5) * size * 0.16;
            const double h = heights[i] * size * 0.5;
            p.drawLine(QPointF(x, c.y() - h), QPointF(x, c.y() + h));
        }
        break;
    }
    case Glyph::stopFill:
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(c.x() - size * 0.32, c.y() - size * 0.32, size * 0.64, size * 0.64), 1, 1);
        break;
    case Glyph::listBullet:
        for (int i = -1; i <= 1; ++i) {
            const double y = c.y() + i * size * 0.3;
            // With the round cap a point comes out as a dot as wide as the stroke.
            p.drawPoint(QPointF(c.x() - size * 0.38, y));
            p.drawLine(QPointF(c.x() - size * 0.18, y), QPointF(c.x() + size * 0.42, y));
        }
        break;
    case Glyph::sortArrows: {
        // The left arrow points up and the right one down. At size 20, s2 is 8: the shafts stand 4
        // either side of the centre and 16 high, and each head spreads 4 to both sides.
        const double s2 = size * 0.4;
        p.drawLine(c + QPointF(-s2 / 2, -s2), c + QPointF(-s2 / 2, s2));
        p.drawLine(c + QPointF(-s2, -s2 / 2), c + QPointF(-s2 / 2, -s2));
        p.drawLine(c + QPointF(0, -s2 / 2), c + QPointF(-s2 / 2, -s2));
        p.drawLine(c + QPointF(s2 / 2, -s2), c + QPointF(s2 / 2, s2));
        p.drawLine(c + QPointF(0, s2 / 2), c + QPointF(s2 / 2, s2));
        p.drawLine(c + QPointF(s2, s2 / 2), c + QPointF(s2 / 2, s2));
        break;
    }
    case Glyph::textFormat: {
        QFont f = font;
        f.setPixelSize(static_cast<int>(size));
        p.setFont(f);
        // Text is laid out in the whole box, in the pen's ink.
        p.drawText(box, Qt::AlignCenter, QStringLiteral("Aa"));
        break;
    }
    case Glyph::sidebarRight: {
        // Wider than high, as the window it stands for.
        const QRectF frame(c.x() - size * 0.6, c.y() - size * 0.45, size * 1.2, size * 0.9);
        p.drawRoundedRect(frame, size * 0.16, size * 0.16);
        // The pane takes 0.4 of the frame's 1.2 width, a third; at size 20 it is 8 wide and its
        // two lines are 4 long.
        const double divider = frame.right() - size * 0.4;
        p.drawLine(QPointF(divider, frame.top()), QPointF(divider, frame.bottom()));
        QPen thin = pen;
        thin.setWidthF(w * 0.8);
        p.setPen(thin);
        for (const double y : {0.22, 0.4}) {
            p.drawLine(QPointF(divider + size * 0.1, frame.top() + y * size),
                       QPointF(frame.right() - size * 0.1, frame.top() + y * size));
        }
        break;
    }
    case Glyph::magnifier: {
        const double r = size * 0.3;
        p.drawEllipse(c + QPointF(-size * 0.08, -size * 0.08), r, r);
        // The handle starts where the ring's edge crosses the diagonal: -0.08 + 0.3 × 0.707 is
        // about 0.13.
        p.drawLine(c + QPointF(size * 0.14, size * 0.14), c + QPointF(size * 0.42, size * 0.42));
        break;
    }
    }
    p.restore();
}

} // namespace corvane::app
