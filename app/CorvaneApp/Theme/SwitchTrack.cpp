/*
 * Paints the switch from its arguments alone, and puts the painter's state back afterwards.
 */
#include "Theme/SwitchTrack.hpp"

#include "Theme/Theme.hpp"

#include <QPainter>
#include <QPainterPath>

namespace corvane::app {

void SwitchTrack::paint(QPainter& p, const QRectF& box, bool on, bool enabled) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    const QRectF r = box.adjusted(0.5, 0.5, -0.5, -0.5);
    track.addRoundedRect(r, r.height() / 2, r.height() / 2);
    QColor fill = on ? Theme::accentRec() : Theme::border();
    if (!enabled) {
        fill.setAlphaF(0.45);
    }
    p.fillPath(track, fill);
    // In a 32 by 18 box the track is 31 by 17, so the knob is 13 across, its left edge at 2.5 off
    // and 16.5 on.
    const double d = r.height() - 4;
    const double x = on ? r.right() - 2 - d : r.left() + 2;
    p.setPen(Qt::NoPen);
    p.setBrush(enabled ? Theme::ink() : Theme::inkDisabled());
    p.drawEllipse(QRectF(x, r.top() + 2, d, d));
    p.restore();
}

} // namespace corvane::app
