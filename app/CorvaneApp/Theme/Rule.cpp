/*
 * Fixes the thickness at 1 and lets the layout stretch the length, so painting needs no
 * orientation: it fills whatever rectangle the widget has been given.
 */
#include "Theme/Rule.hpp"

#include <QPainter>

namespace corvane::app {

Rule::Rule(Qt::Orientation orientation, QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void Rule::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), colour_);
}

} // namespace corvane::app
