/*
 * Keeps an anchor pointed at a widget and, on request, gives that widget's rectangle in its
 * window's coordinates.
 */
#include "Splash/WindowFrameProbe.hpp"

#include <QEvent>

namespace corvane::app {

namespace {

// Only the window's visibility counts, not the widget's own; a widget that is itself a window
// never qualifies.
bool inWindow(const QWidget* w) {
    return w != nullptr && w->window() != w && w->window()->isVisible();
}

} // namespace

std::optional<QRectF> WindowFrameAnchor::frame() const {
    if (!inWindow(view)) {
        return std::nullopt;
    }
    return QRectF(QRect(view->mapTo(view->window(), QPoint(0, 0)), view->size()));
}

WindowFrameProbe::WindowFrameProbe(std::shared_ptr<WindowFrameAnchor> anchor, QWidget* parent)
    : QWidget(parent), anchor_(anchor) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    if (anchor) {
        // A new probe takes the anchor at once, even from one still in a window; update() is the
        // call that yields.
        anchor->view = this;
    }
}

void WindowFrameProbe::update() {
    if (auto a = anchor_.lock(); a && !inWindow(a->view)) {
        a->view = this;
    }
}

bool WindowFrameProbe::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Moved into a window: report this view whatever the anchor held.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        if (auto a = anchor_.lock(); a && inWindow(this)) {
            a->view = this;
        }
    }
    return handled;
}

} // namespace corvane::app
