#pragma once

#include <QAccessible>
#include <QWidget>

namespace corvane::app {

// Tells assistive technologies that a view's Name or Description, read from what it draws, changed.
inline void tellWordsChanged(QWidget* view, QAccessible::Event which) {
    QAccessibleEvent event(view, which);
    QAccessible::updateAccessibility(&event);
}

// Tells assistive technologies that a switch the view draws was flipped; its state is read when asked.
// A pooled row tells only a flip of the line it keeps, which the layer's tellChanges cannot tell from
// the state of the line the row showed before.
inline void tellCheckedChanged(QWidget* view) {
    QAccessible::State checked;
    checked.checked = true;
    QAccessibleStateChangeEvent event(view, checked);
    QAccessible::updateAccessibility(&event);
}

} // namespace corvane::app
