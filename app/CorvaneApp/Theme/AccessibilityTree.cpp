#include "Theme/AccessibilityTree.hpp"

#include <QWidget>

namespace corvane::app {

void identifiedGroup(QWidget& widget, const QString& identifier) {
    widget.setObjectName(identifier);
    widget.setFocusPolicy(Qt::NoFocus);
}

} // namespace corvane::app
