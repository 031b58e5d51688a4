/*
 * Draws two see-through layers over a chart: the passband tint with its edge lines, and the
 * pointer line with its badge. Each setter compares the new value with the stored one and works
 * out the region both cover before the old value is lost. The drawing sits in static functions
 * that take their values as arguments, so a painter outside these widgets can use it too. Region
 * and painting follow the same width and box rules; if only one is changed, stale pixels stay
 * behind.
 */
#include "Display/ChartOverlays.hpp"

#include "CorvaneClient/Display/PointerPlacement.hpp"
#include "Theme/Theme.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvane::app {

namespace {

QColor withOpacity(QColor c, double opacity) {
    // Replaces the colour's own alpha, it does not multiply it.
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

// The pixels from x0 to x1 down the whole chart, a pixel wider each side for the rounding; clamped
// to the chart, for an edge far outside it, and empty for a NaN.
QRect columnsBetween(double x0, double x1, double width, double height) {
    // The clamp comes before the casts to int, as a far zoomed-in edge may not fit one. With a
    // width of 800, edges -5000 and 200 give -1 to 201; edges 900 and 901 give 899 to 801, which
    // is empty.
    const double lo = std::max(std::floor(std::min(x0, x1)) - 1, -1.0);
    const double hi = std::min(std::ceil(std::max(x0, x1)) + 1, width + 1);
    // Negated so that a NaN, which fails every comparison, takes the empty branch too.
    if (!(lo < hi)) {
        return {};
    }
    return {static_cast<int>(lo), 0, static_cast<int>(hi - lo), static_cast<int>(std::ceil(height))};
}

void lettingMouseThrough(QWidget& w) {
    w.setAttribute(Qt::WA_TransparentForMouseEvents);
    // The overlay fills no background, so the chart beneath shows wherever nothing is painted.
    w.setAttribute(Qt::WA_NoSystemBackground);
}

} // namespace

TunedBand::TunedBand(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chart.tunedBand"));
    lettingMouseThrough(*this);
}

void TunedBand::setEdges(std::optional<std::pair<double, double>> edges) {
    if (edges != edges_) {
        // Only the old and the new band repaint.
        QRegion region;
        for (const auto& e : {edges_, edges}) {
            if (e) {
                // The same least width as in paint(): edges 100 and 100.5 are drawn to 102, so
                // columns 99 up to 103 repaint.
                const double w = std::isnan(e->second - e->first) ? 2 : std::max(e->second - e->first, 2.0);
                region += columnsBetween(e->first, e->first + w, width(), height());
            }
        }
        edges_ = edges;
        update(region);
    }
}

void TunedBand::paint(QPainter& p, const std::optional<std::pair<double, double>>& edges, double height) {
    if (!edges) {
        return;
    }
    const auto [x0, x1] = *edges;
    // A narrow band grows to the right from x0, so its left edge stays true. At 2 px the two 1.5
    // px edge lines overlap by one.
    const double w = std::isnan(x1 - x0) ? 2 : std::max(x1 - x0, 2.0);
    const QRectF band(x0, 0, w, height);
    p.fillRect(band, tint());
    const QColor edge = edgeInk();
    p.fillRect(QRectF(band.left(), 0, 1.5, height), edge);
    p.fillRect(QRectF(band.right() - 1.5, 0, 1.5, height), edge);
}

QColor TunedBand::tint() {
    return withOpacity(Theme::accent(), 0.11);
}

QColor TunedBand::edgeInk() {
    return withOpacity(Theme::accent(), 0.8);
}

void TunedBand::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, edges_, height());
}

PointerOverlay::PointerOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chart.pointer"));
    lettingMouseThrough(*this);
}

void PointerOverlay::setLineX(std::optional<double> x) {
    if (x != x_) {
        // The badge goes in on both sides although it stays the same: it appears and disappears
        // with the line.
        update(changed(x_, badge_, x, badge_, width(), height()));
        x_ = x;
    }
}

void PointerOverlay::setBadge(std::optional<PointerBadge> badge) {
    if (badge != badge_) {
        // Without a line this region is empty, as no badge is drawn then; the badge is still
        // stored, and the next setLineX() adds its box.
        update(changed(x_, badge_, x_, badge, width(), height()));
        badge_ = std::move(badge);
    }
}

QRegion PointerOverlay::changed(const std::optional<double>& x0, const std::optional<PointerBadge>& b0,
                                const std::optional<double>& x1, const std::optional<PointerBadge>& b1,
                                double width, double height) {
    // A badge shows only beside a line; a pixel's margin takes in either engine's rounding.
    QRegion region;
    for (const auto& [x, b] : {std::pair(x0, b0), std::pair(x1, b1)}) {
        if (!x) {
            continue;
        }
        region += columnsBetween(*x, *x + 1, width, height);
        if (b) {
            // badgeAt keeps the box inside the chart.
            region += badgeBox(*b, width, height).toAlignedRect().adjusted(-1, -1, 1, 1);
        }
    }
    return region;
}

QColor PointerOverlay::lineInk() {
    return withOpacity(Theme::ink(), 0.35);
}

QSizeF PointerOverlay::badgeSize(const QString& text) {
    const QFontMetricsF m(Theme::Font::value());
    // 14 and 6 are twice the 7 and 3 that paintBadge() takes off again; they must change together,
    // or the text no longer fits its box.
    return {m.horizontalAdvance(text) + 14, m.height() + 6};
}

void PointerOverlay::paint(QPainter& p, const std::optional<double>& x,
                           const std::optional<PointerBadge>& badge, double width, double height) {
    if (!x) {
        return;
    }
    p.fillRect(QRectF(*x, 0, 1, height), lineInk());
    if (badge) {
        paintBadge(p, badgeBox(*badge, width, height), badge->text);
    }
}

QRectF PointerOverlay::badgeBox(const PointerBadge& badge, double width, double height) {
    const QSizeF size = badgeSize(badge.text);
    const ChartPoint at = PointerPlacement::badgeAt(badge.mouse, width, height, size.width());
    return {QPointF(at.x, at.y), size};
}

void PointerOverlay::paintBadge(QPainter& p, const QRectF& box, const QString& text) {
    // The painter may be the caller's, so its pen, brush, font and hints are put back at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen border(Theme::border(), 1);
    border.setMiterLimit(10);
    p.setPen(border);
    p.setBrush(withOpacity(Theme::ground(), 0.9));
    // A 1 px pen straddles its path; half a pixel inwards keeps the whole border inside the box.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setFont(Theme::Font::value());
    p.setPen(Theme::ink());
    p.drawText(box.adjusted(7, 3, -7, -3), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    p.restore();
}

void PointerOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, x_, badge_, width(), height());
}

} // namespace corvane::app
