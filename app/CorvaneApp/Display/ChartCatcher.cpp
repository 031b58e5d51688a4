/*
 * Turns Qt mouse and wheel events into calls on mouse_. Moves go to drag while the left button is
 * held and to moved otherwise, while press and release pass on the left button alone. The cursor
 * shape is read back from mouse_ at construction and after each left press and release, not on
 * moves.
 */
#include "Display/ChartCatcher.hpp"

#include <QMouseEvent>
#include <QWheelEvent>

namespace corvane::app {

namespace {

ChartPoint pointOf(const QPointF& p) {
    return {p.x(), p.y()};
}

} // namespace

ChartCatcher::ChartCatcher(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chart.catcher"));
    // Without tracking, Qt sends moves only while a button is held, so hovering would not reach
    // moved.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    showCursor();
}

void ChartCatcher::showCursor() {
    setCursor(mouse_.cursor == ChartMouse::Cursor::resize ? Qt::SizeHorCursor : Qt::CrossCursor);
}

void ChartCatcher::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        mouse_.drag(pointOf(event->position()));
    } else {
        mouse_.moved(pointOf(event->position()));
    }
}

void ChartCatcher::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    setFocus(Qt::MouseFocusReason);
    mouse_.down(pointOf(event->position()));
    showCursor();
}

void ChartCatcher::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    mouse_.up(pointOf(event->position()));
    showCursor();
}

void ChartCatcher::leaveEvent(QEvent*) {
    mouse_.moved(std::nullopt);
}

void ChartCatcher::wheelEvent(QWheelEvent* event) {
    // Pixel deltas from a trackpad when given; else wheel lines, 120 eighths of a degree a notch.
    const bool precise = !event->pixelDelta().isNull();
    // Dividing by 120.0 keeps part notches: a delta of 60 gives 0.5. A purely sideways pixel delta
    // still counts as precise, with amount 0.
    mouse_.scroll({precise ? static_cast<double>(event->pixelDelta().y()) : event->angleDelta().y() / 120.0,
                   precise, event->phase() == Qt::ScrollBegin, event->phase() == Qt::ScrollMomentum});
    event->accept();
}

} // namespace corvane::app
