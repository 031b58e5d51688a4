#pragma once

#include "AccessibilityAudit.hpp"
#include "HeardLines.hpp"

#include <QAccessible>
#include <QWidget>

#include <string>
#include <vector>

namespace corvane::app::testing {

// Where the bus last heard the person is, in order: the objectName of each control that took the
// focus, and "window <objectName>" for a window (not a popup) whose active state changed while it
// reads as active, which the bridge sends as that window activated and a screen reader speaks.
struct HeardFocus : HeardLines<HeardFocus> {
    std::vector<std::string> heard() const { return lines(); }
    static void record(QAccessibleEvent* e) {
        QObject* o = e->object();
        if (o == nullptr) {
            return;
        }
        if (e->type() == QAccessible::Focus) {
            lines().push_back(o->objectName().toStdString());
        } else if (e->type() == QAccessible::StateChanged &&
                   static_cast<QAccessibleStateChangeEvent*>(e)->changedStates().active) {
            auto* w = qobject_cast<QWidget*>(o);
            QAccessibleInterface* i = e->accessibleInterface();
            if (w != nullptr && w->isWindow() && w->windowType() != Qt::Popup && i != nullptr &&
                i->state().active) {
                lines().push_back("window " + o->objectName().toStdString());
            }
        }
    }
};

} // namespace corvane::app::testing
