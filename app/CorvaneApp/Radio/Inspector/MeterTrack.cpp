#include "Radio/Inspector/MeterTrack.hpp"

#include "Theme/Theme.hpp"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace corvane::app {

namespace {

// The ramp, laid over the whole track so a colour always stands at the same place.
QLinearGradient rampOver(double left, double w) {
    QLinearGradient ramp(left, 0, left + w, 0);
    const auto& stops = Theme::levelStops();
    for (size_t i = 0; i < stops.size(); ++i) {
        ramp.setColorAt(static_cast<double>(i) / static_cast<double>(stops.size() - 1), stops[i]);
    }
    return ramp;
}

// A capsule in one ink (or the ramp), drawn once for a size in device pixels and its offset within
// its first pixel; the rows draw the same few every time.
struct Capsule {
    bool ramp;
    QRgb ink;
    double w, h, x, y, scale;
    QImage image;
};

const QImage& capsule(bool ramp, const QColor& ink, double w, double h, double x, double y, double scale) {
    static std::vector<Capsule> made;
    const QRgb rgba = ramp ? 0 : ink.rgba();
    for (const Capsule& c : made) {
        if (c.ramp == ramp && c.ink == rgba && c.w == w && c.h == h && c.x == x && c.y == y &&
            c.scale == scale) {
            return c.image;
        }
    }
    // Rows come in few sizes and places; a window moved to a screen of another ratio makes more.
    if (made.size() >= 64) {
        made.clear();
    }
    QImage image(static_cast<int>(std::ceil(x + w)), static_cast<int>(std::ceil(y + h)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    const double r = std::min(w, h) / 2;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    if (ramp) {
        p.fillPath(path, rampOver(x, w));
    } else {
        p.fillPath(path, ink);
    }
    p.end();
    // Drawn one image pixel to one device pixel.
    image.setDevicePixelRatio(scale);
    made.push_back({ramp, rgba, w, h, x, y, scale, std::move(image)});
    return made.back().image;
}

// Quarter pixels: finer than the eye tells apart, coarse enough that a few images serve every row.
double quarter(double v) {
    return std::round(v * 4) / 4;
}

// Where a rect of the painter's lands on the device: its first whole device pixel (as a point of the
// painter's), the offset within that pixel, and its size in device pixels.
struct OnDevice {
    QPointF origin;
    double x, y, w, h, scale;
};

OnDevice onDevice(const QPainter& p, const QRectF& r) {
    const QTransform t = p.deviceTransform();
    const QPointF corner = t.map(r.topLeft());
    const QPointF pixel(std::floor(corner.x()), std::floor(corner.y()));
    return {t.inverted().map(pixel),
            quarter(corner.x() - pixel.x()),
            quarter(corner.y() - pixel.y()),
            r.width() * t.m11(),
            r.height() * t.m11(),
            t.m11()};
}

// The first `width` device pixels of the capsule at d, the last one partly covered as a clip to the
// fill would leave it.
void drawCapsule(QPainter& p, const OnDevice& d, const QImage& image, double width) {
    const double cols = std::clamp(width, 0.0, static_cast<double>(image.width()));
    const int whole = static_cast<int>(cols);
    if (whole > 0) {
        p.drawImage(d.origin, image, QRectF(0, 0, whole, image.height()));
    }
    const double part = cols - whole;
    if (part > 0 && whole < image.width()) {
        const double opacity = p.opacity();
        p.setOpacity(opacity * part);
        p.drawImage(d.origin + QPointF(whole / d.scale, 0), image, QRectF(whole, 0, 1, image.height()));
        p.setOpacity(opacity);
    }
}

// The bar, its fill and the needle from images drawn once, one image pixel on one device pixel:
// clipping to the capsule's path on every paint costs many times the fill itself.
void paintFromImages(QPainter& p, const QRectF& bar, const MeterGeometry::Layout& at, const MeterFill& fill,
                     const std::optional<QRectF>& needle, const QColor& needleInk) {
    const OnDevice d = onDevice(p, bar);
    const QImage& ground = capsule(false, Theme::border(), d.w, d.h, d.x, d.y, d.scale);
    drawCapsule(p, d, ground, ground.width());
    if (at.fill > 0 && fill.kind != MeterFill::Kind::none) {
        const bool ramp = fill.kind == MeterFill::Kind::ramp;
        drawCapsule(p, d, capsule(ramp, Theme::caution(), d.w, d.h, d.x, d.y, d.scale),
                    d.x + at.fill * d.scale);
        if (fill.kind == MeterFill::Kind::neutral && at.plain > 0) {
            drawCapsule(p, d, capsule(false, Theme::inkTertiary(), d.w, d.h, d.x, d.y, d.scale),
                        d.x + at.plain * d.scale);
        }
    }
    for (double x : at.ticks) {
        p.fillRect(QRectF(bar.left() + x, bar.top() - (MeterGeometry::height - MeterGeometry::barHeight) / 2,
                          MeterGeometry::tickWidth, MeterGeometry::height),
                   Theme::borderStrong());
    }
    if (needle) {
        const OnDevice n = onDevice(p, *needle);
        const QImage& image = capsule(false, needleInk, n.w, n.h, n.x, n.y, n.scale);
        drawCapsule(p, n, image, image.width());
    }
}

// The same drawn as paths, for a painter that turns or shears.
void paintAsPaths(QPainter& p, const QRectF& bar, const MeterGeometry::Layout& at, const MeterFill& fill,
                  const std::optional<QRectF>& needle, const QColor& needleInk) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    QPainterPath path;
    path.addRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    p.setClipPath(path, Qt::IntersectClip);
    p.fillRect(bar, Theme::border());
    if (at.fill > 0) {
        const QRectF filled(bar.left(), bar.top(), at.fill, bar.height());
        if (fill.kind == MeterFill::Kind::ramp) {
            p.fillRect(filled, rampOver(bar.left(), bar.width()));
        } else if (fill.kind == MeterFill::Kind::neutral) {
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
        p.fillRect(QRectF(bar.left() + x, bar.top() - (MeterGeometry::height - MeterGeometry::barHeight) / 2,
                          MeterGeometry::tickWidth, MeterGeometry::height),
                   Theme::borderStrong());
    }
    if (needle) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(needleInk);
        p.drawRoundedRect(*needle, needle->width() / 2, needle->width() / 2);
    }
    p.restore();
}

} // namespace

void paintMeterTrack(QPainter& p, const QRectF& rect, const MeterSpec& spec, const QColor& needleInk) {
    const double w = rect.width();
    const MeterGeometry::Layout at = MeterGeometry::layout(spec, w);
    const double top = rect.top();
    const QRectF bar(rect.left(), top + (MeterGeometry::height - MeterGeometry::barHeight) / 2, w,
                     MeterGeometry::barHeight);
    const std::optional<QRectF> needle =
        at.needle ? std::optional(QRectF(rect.left() + *at.needle, top, MeterGeometry::needleWidth,
                                         MeterGeometry::height))
                  : std::nullopt;
    const QTransform t = p.deviceTransform();
    if (t.type() <= QTransform::TxScale && t.m11() > 0 && t.m11() == t.m22()) {
        paintFromImages(p, bar, at, spec.fill, needle, needleInk);
    } else {
        paintAsPaths(p, bar, at, spec.fill, needle, needleInk);
    }
}

} // namespace corvane::app
