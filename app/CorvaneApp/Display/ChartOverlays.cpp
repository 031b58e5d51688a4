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
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

void lettingMouseThrough(QWidget& w) {
    w.setAttribute(Qt::WA_TransparentForMouseEvents);
    w.setAttribute(Qt::WA_NoSystemBackground);
}

} // namespace

TunedBand::TunedBand(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chart.tunedBand"));
    lettingMouseThrough(*this);
}

void TunedBand::setEdges(std::optional<std::pair<double, double>> edges) {
    if (edges != edges_) {
        edges_ = edges;
        update();
    }
}

void TunedBand::paint(QPainter& p, const std::optional<std::pair<double, double>>& edges, double height) {
    if (!edges) {
        return;
    }
    const auto [x0, x1] = *edges;
    const double w = std::isnan(x1 - x0) ? 2 : std::max(x1 - x0, 2.0);
    const QRectF band(x0, 0, w, height);
    p.fillRect(band, withOpacity(Theme::accent(), 0.11));
    const QColor edge = withOpacity(Theme::accent(), 0.8);
    p.fillRect(QRectF(band.left(), 0, 1.5, height), edge);
    p.fillRect(QRectF(band.right() - 1.5, 0, 1.5, height), edge);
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
        x_ = x;
        update();
    }
}

void PointerOverlay::setBadge(std::optional<PointerBadge> badge) {
    if (badge != badge_) {
        badge_ = std::move(badge);
        update();
    }
}

QSizeF PointerOverlay::badgeSize(const QString& text) {
    const QFontMetricsF m(Theme::Font::value());
    return {m.horizontalAdvance(text) + 14, m.height() + 6};
}

void PointerOverlay::paint(QPainter& p, const std::optional<double>& x, const std::optional<PointerBadge>& badge,
                           double width, double height) {
    if (!x) {
        return;
    }
    p.fillRect(QRectF(*x, 0, 1, height), withOpacity(Theme::ink(), 0.35));
    if (!badge) {
        return;
    }
    const QSizeF size = badgeSize(badge->text);
    const ChartPoint at = PointerPlacement::badgeAt(badge->mouse, width, height, size.width());
    const QRectF box(QPointF(at.x, at.y), size);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen border(Theme::border(), 1);
    border.setMiterLimit(10);
    p.setPen(border);
    p.setBrush(withOpacity(Theme::ground(), 0.9));
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setFont(Theme::Font::value());
    p.setPen(Theme::ink());
    p.drawText(box.adjusted(7, 3, -7, -3), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, badge->text);
    p.restore();
}

void PointerOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, x_, badge_, width(), height());
}

} // namespace corvane::app
