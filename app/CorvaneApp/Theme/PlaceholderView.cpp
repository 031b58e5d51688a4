/*
 * Fills the widget with the panel colour and centres its object name on it, so the name given at
 * construction is also the label.
 */
#include "Theme/PlaceholderView.hpp"

#include "Theme/Theme.hpp"

#include <QPainter>

namespace corvane::app {

PlaceholderView::PlaceholderView(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
}

void PlaceholderView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::panel());
    p.setPen(Theme::inkFaint());
    p.setFont(Theme::Font::label());
    p.drawText(rect(), Qt::AlignCenter, objectName());
}

} // namespace corvane::app
