#include "Radio/Inspector/MeterTrack.hpp"

#include "Theme/Theme.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace corvane::app {

void paintMeterTrack(QPainter& p, const QRectF& rect, const MeterSpec& spec, const QColor& needleInk) {
    const double w = rect.width();
    const MeterGeometry::Layout at = MeterGeometry::layout(spec, w);
    const double top = rect.top();
    const QRectF bar(rect.left(), top + (MeterGeometry::height - MeterGeometry::barHeight) / 2, w, MeterGeometry::barHeight);

    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    QPainterPath capsule;
    capsule.addRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    p.setClipPath(capsule, Qt::IntersectClip);
    p.fillRect(bar, Theme::border());
    if (at.fill > 0) {
        const QRectF filled(bar.left(), bar.top(), at.fill, bar.height());
        if (spec.fill.kind == MeterFill::Kind::ramp) {
            // Laid over the whole track, so a colour always stands at the same place.
            QLinearGradient ramp(bar.left(), 0, bar.right(), 0);
            const auto& stops = Theme::levelStops();
            for (size_t i = 0; i < stops.size(); ++i) {
                ramp.setColorAt(static_cast<double>(i) / static_cast<double>(stops.size() - 1), stops[i]);
            }
            p.fillRect(filled, ramp);
        } else if (spec.fill.kind == MeterFill::Kind::neutral) {
            p.fillRect(filled, Theme::caution());
            if (at.plain > 0) {
                p.fillRect(QRectF(bar.left(), bar.top(), at.plain, bar.height()), Theme::inkTertiary());
            }
        }
    }
    p.restore();

    p.save();
    p.setPen(Qt::NoPen);
    for (double x : at.ticks) {
        p.fillRect(QRectF(rect.left() + x, top, MeterGeometry::tickWidth, MeterGeometry::height), Theme::borderStrong());
    }
    if (at.needle) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(needleInk);
        const QRectF needle(rect.left() + *at.needle, top, MeterGeometry::needleWidth, MeterGeometry::height);
        p.drawRoundedRect(needle, needle.width() / 2, needle.width() / 2);
    }
    p.restore();
}

} // namespace corvane::app
