#pragma once

#include "CorvaneClient/Display/ChartMouse.hpp"

#include <QColor>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QWidget>

class QPainter;

#include <optional>
#include <utility>

namespace corvane::app {

// The held channel's passband over a chart: a tinted band from x0 to x1 (at least 2 px wide) with
// an edge line at each side. It lets the mouse through and repaints only when its edges change.
class TunedBand : public QWidget {
public:
    explicit TunedBand(QWidget* parent = nullptr);
    void setEdges(std::optional<std::pair<double, double>> edges);
    const std::optional<std::pair<double, double>>& edges() const { return edges_; }
    // The band on any painter: the GL waterfall draws it inside its own window.
    static void paint(QPainter& p, const std::optional<std::pair<double, double>>& edges, double height);
    // The band's tint and its edges' ink.
    static QColor tint();
    static QColor edgeInk();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::pair<double, double>> edges_;
};

// The badge beside the mouse: the frequency and level under it, or how far a drag has swept.
struct PointerBadge {
    ChartPoint mouse;
    QString text;
    friend bool operator==(const PointerBadge&, const PointerBadge&) = default;
};

// The line at the pointer's frequency over a chart, 1 px wide and as high as the chart, and while
// the mouse is over the chart the badge; none while there is no pointer frequency.
class PointerOverlay : public QWidget {
public:
    explicit PointerOverlay(QWidget* parent = nullptr);
    void setLineX(std::optional<double> x);
    void setBadge(std::optional<PointerBadge> badge);
    const std::optional<double>& lineX() const { return x_; }
    const std::optional<PointerBadge>& badge() const { return badge_; }
    // Qt measures the badge in the same paint, so it is placed by its real width at once.
    static void paint(QPainter& p, const std::optional<double>& x, const std::optional<PointerBadge>& badge,
                      double width, double height);
    // The line's ink.
    static QColor lineInk();
    // The badge's outer size: its text in Theme.Font.value padded 7 by 3.
    static QSizeF badgeSize(const QString& text);
    // The badge's box over a chart width × height, and the badge alone drawn in that box: the GL
    // waterfall draws it once into a small image for each new text or place.
    static QRectF badgeBox(const PointerBadge& badge, double width, double height);
    static void paintBadge(QPainter& p, const QRectF& box, const QString& text);
    // What a change from one line and badge to another repaints: the old and the new line's column
    // and badge box, never the whole chart.
    static QRegion changed(const std::optional<double>& x0, const std::optional<PointerBadge>& b0,
                           const std::optional<double>& x1, const std::optional<PointerBadge>& b1,
                           double width, double height);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<double> x_;
    std::optional<PointerBadge> badge_;
};

} // namespace corvane::app
