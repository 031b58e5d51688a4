#include "Display/ChartCatcher.hpp"

#include <QMouseEvent>
#include <QWheelEvent>

namespace corvane::app {

namespace {

ChartPoint pointOf(const QPointF& p) {
    return {p.x(), p.y()};
}

} // namespace

void ChartMouseEvents::move(ChartMouse& mouse, const QMouseEvent& event) {
    if (event.buttons() & Qt::LeftButton) {
        mouse.drag(pointOf(event.position()));
    } else {
        mouse.moved(pointOf(event.position()));
    }
}

bool ChartMouseEvents::press(ChartMouse& mouse, const QMouseEvent& event) {
    if (event.button() != Qt::LeftButton) {
        return false;
    }
    mouse.down(pointOf(event.position()));
    return true;
}

bool ChartMouseEvents::release(ChartMouse& mouse, const QMouseEvent& event) {
    if (event.button() != Qt::LeftButton) {
        return false;
    }
    mouse.up(pointOf(event.position()));
    return true;
}

void ChartMouseEvents::wheel(ChartMouse& mouse, const QWheelEvent& event) {
    const bool precise = !event.pixelDelta().isNull();
    mouse.scroll({precise ? static_cast<double>(event.pixelDelta().y()) : event.angleDelta().y() / 120.0,
                  precise, event.phase() == Qt::ScrollBegin, event.phase() == Qt::ScrollMomentum});
}

Qt::CursorShape ChartMouseEvents::cursor(const ChartMouse& mouse) {
    return mouse.cursor == ChartMouse::Cursor::resize ? Qt::SizeHorCursor : Qt::CrossCursor;
}

ChartCatcher::ChartCatcher(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chart.catcher"));
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    showCursor();
}

void ChartCatcher::showCursor() {
    setCursor(ChartMouseEvents::cursor(mouse_));
}

void ChartCatcher::mouseMoveEvent(QMouseEvent* event) {
    ChartMouseEvents::move(mouse_, *event);
}

void ChartCatcher::mousePressEvent(QMouseEvent* event) {
    if (ChartMouseEvents::press(mouse_, *event)) {
        setFocus(Qt::MouseFocusReason);
        showCursor();
    }
}

void ChartCatcher::mouseReleaseEvent(QMouseEvent* event) {
    if (ChartMouseEvents::release(mouse_, *event)) {
        showCursor();
    }
}

void ChartCatcher::leaveEvent(QEvent*) {
    mouse_.moved(std::nullopt);
}

void ChartCatcher::wheelEvent(QWheelEvent* event) {
    ChartMouseEvents::wheel(mouse_, *event);
    event->accept();
}

} // namespace corvane::app
