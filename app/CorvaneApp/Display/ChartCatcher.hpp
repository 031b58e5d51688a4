#pragma once

#include "CorvaneClient/Display/ChartMouse.hpp"

#include <QWidget>

namespace corvane::app {

// A transparent widget laid over a chart that catches its mouse and wheel and feeds them to its
// ChartMouse, in the chart's logical pixels with y downwards.
class ChartCatcher : public QWidget {
public:
    explicit ChartCatcher(QWidget* parent = nullptr);

    ChartMouse& mouse() { return mouse_; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void showCursor();

    ChartMouse mouse_;
};

} // namespace corvane::app
