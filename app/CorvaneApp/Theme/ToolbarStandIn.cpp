/*
 * Draws a named panel and runs one callback, clicked, for both the mouse and the action given to
 * pressable. Each route checks drawn_ first, so an undrawn button does nothing.
 */
#include "Theme/ToolbarStandIn.hpp"

#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QMouseEvent>
#include <QPainter>

namespace corvane::app {

ToolbarStandIn::ToolbarStandIn(const QString& name, const QString& id, QSize size, QWidget* parent)
    : FadingItem(parent), name_(name) {
    setObjectName(id);
    setAccessibleName(name);
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    pressable(this, [this] {
        if (drawn_ && clicked) {
            clicked();
        }
    });
}

void ToolbarStandIn::setDrawn(bool drawn) {
    drawn_ = drawn;
    setBlank(!drawn);
    update();
}

void ToolbarStandIn::paintEvent(QPaintEvent*) {
    if (!drawn_ || opacity() <= 0) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::panel());
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    p.setPen(Theme::inkFaint());
    p.setFont(Theme::Font::valueSmall());
    p.drawText(rect(), Qt::AlignCenter, name_);
}

void ToolbarStandIn::mousePressEvent(QMouseEvent* event) {
    // Accepting the press makes this widget the one that gets the release; other buttons, and
    // presses while undrawn, pass on to the parent.
    event->setAccepted(drawn_ && event->button() == Qt::LeftButton);
}

void ToolbarStandIn::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the rectangle drops the click, so a press can be taken back by dragging
    // off.
    if (drawn_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked) {
        clicked();
    }
}

} // namespace corvane::app
