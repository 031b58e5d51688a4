#pragma once

#include "AccessibilityAudit.hpp"

#include <QAccessible>

#include <string>
#include <utility>
#include <vector>

namespace corvane::app::testing {

// The words of each notification as it showed, read at that moment as a screen reader reads them:
// what `announce` told while it lives.
class ToldWords {
public:
    ToldWords() {
        told().clear();
        QAccessible::installUpdateHandler(&record);
        active_ = listenOffscreen(true);
    }
    ~ToldWords() {
        listenOffscreen(false);
        QAccessible::installUpdateHandler(nullptr);
        told().clear();
    }
    ToldWords(const ToldWords&) = delete;
    ToldWords& operator=(const ToldWords&) = delete;
    bool listening() const { return active_ && QAccessible::isActive(); }
    // What was told since the last take, and forgets it.
    std::vector<std::string> take() { return std::exchange(told(), {}); }

private:
    bool active_ = false;
    static std::vector<std::string>& told() {
        static std::vector<std::string> words;
        return words;
    }
    static void record(QAccessibleEvent* event) {
        if (event->type() != QAccessible::ObjectShow) {
            return;
        }
        QAccessibleInterface* iface = event->accessibleInterface();
        if (iface != nullptr && iface->isValid() && iface->role() == QAccessible::Notification) {
            told().push_back(iface->text(QAccessible::Name).toStdString());
        }
    }
};

} // namespace corvane::app::testing
