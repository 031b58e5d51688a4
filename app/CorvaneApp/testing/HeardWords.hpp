#pragma once

#include "AccessibilityAudit.hpp"
#include "HeardLines.hpp"

#include <QAccessible>
#include <QApplication>

#include <string>
#include <vector>

namespace corvane::app::testing {

// What reaches the bus, in a screen reader's terms: "told <words>" for a notification shown,
// "name of <id>: <words>" for the focused control's Name changed, "checked of <id>" for a check box flipped.
struct HeardWords : HeardLines<HeardWords> {
    std::vector<std::string> words() const { return lines(); }
    static void record(QAccessibleEvent* e) {
        QObject* o = e->object();
        if (o == nullptr) {
            return;
        }
        const std::string id = o->objectName().toStdString();
        if (e->type() == QAccessible::ObjectShow) {
            const Reading r = testing::readingOf(o);
            if (r.role == QAccessible::Notification) {
                lines().push_back("told " + r.name.toStdString());
            }
        } else if (e->type() == QAccessible::NameChanged && o == QApplication::focusWidget()) {
            lines().push_back("name of " + id + ": " + testing::readingOf(o).name.toStdString());
        } else if (e->type() == QAccessible::StateChanged &&
                   static_cast<QAccessibleStateChangeEvent*>(e)->changedStates().checked) {
            lines().push_back("checked of " + id);
        }
    }
};

} // namespace corvane::app::testing
