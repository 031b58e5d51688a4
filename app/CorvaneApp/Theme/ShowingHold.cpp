#include "Theme/ShowingHold.hpp"

#include <QAccessible>

#include <algorithm>

namespace corvane::app {
namespace {

// The handler Qt had before the first hold (a test's recorder, or none: the platform's bridge).
QAccessible::UpdateHandler before = nullptr;
std::vector<QPointer<QWidget>> held;
int depth = 0;

bool underARoot(const QAccessibleEvent* event) {
    if (event->type() != QAccessible::ObjectShow && event->type() != QAccessible::ObjectHide) {
        return false;
    }
    const auto* widget = qobject_cast<const QWidget*>(event->object());
    return widget != nullptr && std::any_of(held.begin(), held.end(), [widget](const QPointer<QWidget>& r) {
               return r != nullptr && r != widget && r->isAncestorOf(widget);
           });
}

void passOn(QAccessibleEvent* event);

void filter(QAccessibleEvent* event) {
    if (!underARoot(event)) {
        passOn(event);
    }
}

// Qt offers no call that hands an event to the bridge past a handler: step aside while it goes.
void passOn(QAccessibleEvent* event) {
    QAccessible::installUpdateHandler(before);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(filter);
}

} // namespace

ShowingHold::ShowingHold(std::initializer_list<QWidget*> roots) {
    for (QWidget* r : roots) {
        roots_.emplace_back(r);
        held.emplace_back(r);
    }
    if (depth++ == 0) {
        before = QAccessible::installUpdateHandler(filter);
    }
}

ShowingHold::~ShowingHold() {
    for (const QPointer<QWidget>& r : roots_) {
        const auto at = std::find(held.begin(), held.end(), r);
        if (at != held.end()) {
            held.erase(at);
        }
    }
    if (--depth == 0) {
        QAccessible::installUpdateHandler(before);
        before = nullptr;
        held.clear();
    }
}

} // namespace corvane::app
