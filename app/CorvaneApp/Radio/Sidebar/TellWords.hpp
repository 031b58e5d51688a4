#pragma once

#include <QAccessible>
#include <QWidget>

namespace corvane::app {

// Tells assistive technologies that a view's Name or Description, read from what it draws, changed.
inline void tellWordsChanged(QWidget* view, QAccessible::Event which) {
    QAccessibleEvent event(view, which);
    QAccessible::updateAccessibility(&event);
}

} // namespace corvane::app
