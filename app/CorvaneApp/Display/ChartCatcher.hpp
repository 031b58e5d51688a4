#pragma once

#include "CorvaneClient/Display/ChartMouse.hpp"

#include <QWidget>

class QMouseEvent;
class QWheelEvent;

namespace corvane::app {

// Qt's pointer events into a ChartMouse, for a widget or a window alike.
struct ChartMouseEvents {
    // A move with the left button down is a drag step, else a pointer move.
    static void move(ChartMouse& mouse, const QMouseEvent& event);
    // Left button only; false for others.
    static bool press(ChartMouse& mouse, const QMouseEvent& event);
    static bool release(ChartMouse& mouse, const QMouseEvent& event);
    // Pixel deltas from a trackpad when given; else wheel lines, 120 eighths of a degree a notch.
    static void wheel(ChartMouse& mouse, const QWheelEvent& event);
    static Qt::CursorShape cursor(const ChartMouse& mouse);
};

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
