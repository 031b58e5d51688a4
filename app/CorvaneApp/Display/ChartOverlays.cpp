#include "Display/ChartOverlays.hpp"

#include "Theme/Theme.hpp"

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

void TunedBand::paintEvent(QPaintEvent*) {
    if (!edges_) {
        return;
    }
    const auto [x0, x1] = *edges_;
    const double w = std::isnan(x1 - x0) ? 2 : std::max(x1 - x0, 2.0);
    QPainter p(this);
    const QRectF band(x0, 0, w, height());
    p.fillRect(band, withOpacity(Theme::accent(), 0.11));
    const QColor edge = withOpacity(Theme::accent(), 0.8);
    p.fillRect(QRectF(band.left(), 0, 1.5, height()), edge);
    p.fillRect(QRectF(band.right() - 1.5, 0, 1.5, height()), edge);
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

void PointerOverlay::paintEvent(QPaintEvent*) {
    if (!x_) {
        return;
    }
    QPainter p(this);
    p.fillRect(QRectF(*x_, 0, 1, height()), withOpacity(Theme::ink(), 0.35));
}

} // namespace corvane::app
