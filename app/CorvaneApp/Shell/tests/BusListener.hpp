#pragma once

#include "AccessibilityAudit.hpp"

#include <QAccessible>

namespace corvane::app::testing {

// Hands each accessibility event sent while it lives to `record`, as the bus would get them; one
// at a time, as Qt holds one handler.
class BusListener {
public:
    explicit BusListener(QAccessible::UpdateHandler record) {
        QAccessible::installUpdateHandler(record);
        active_ = listenOffscreen(true);
    }
    ~BusListener() {
        listenOffscreen(false);
        QAccessible::installUpdateHandler(nullptr);
    }
    BusListener(const BusListener&) = delete;
    BusListener& operator=(const BusListener&) = delete;
    // False where the platform could not be made to listen: then nothing is heard.
    bool listening() const { return active_ && QAccessible::isActive(); }

private:
    bool active_ = false;
};

} // namespace corvane::app::testing
