#pragma once

#include <QWidget>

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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::pair<double, double>> edges_;
};

// The line at the pointer's frequency over a chart, 1 px wide and as high as the chart; none while
// there is no pointer frequency.
class PointerOverlay : public QWidget {
public:
    explicit PointerOverlay(QWidget* parent = nullptr);
    void setLineX(std::optional<double> x);
    const std::optional<double>& lineX() const { return x_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<double> x_;
};

} // namespace corvane::app
