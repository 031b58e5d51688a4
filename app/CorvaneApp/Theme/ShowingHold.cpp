#include "Theme/ShowingHold.hpp"

#include <QAccessible>

#include <algorithm>

namespace corvane::app {
namespace {

// The handler Qt had before the first hold (a test's recorder, or none: the platform's bridge).
QAccessible::UpdateHandler before = nullptr;
std::vector<QPointer<QWidget>> held;
// The roots whose widgets' words are held too.
std::vector<QPointer<QWidget>> heldWords;
int depth = 0;

bool under(const std::vector<QPointer<QWidget>>& roots, const QWidget* widget) {
    return widget != nullptr && std::any_of(roots.begin(), roots.end(), [widget](const QPointer<QWidget>& r) {
               return r != nullptr && r != widget && r->isAncestorOf(widget);
           });
}

bool underARoot(const QAccessibleEvent* event) {
    const auto* widget = qobject_cast<const QWidget*>(event->object());
    switch (event->type()) {
    case QAccessible::ObjectShow:
    case QAccessible::ObjectHide:
        return under(held, widget);
    case QAccessible::NameChanged:
    case QAccessible::DescriptionChanged:
        return under(heldWords, widget);
    default:
        return false;
    }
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

ShowingHold::ShowingHold(std::initializer_list<QWidget*> roots, Held what) : held_(what) {
    for (QWidget* r : roots) {
        roots_.emplace_back(r);
        held.emplace_back(r);
        if (what == Held::showingAndWords) {
            heldWords.emplace_back(r);
        }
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
        if (held_ == Held::showingAndWords) {
            const auto words = std::find(heldWords.begin(), heldWords.end(), r);
            if (words != heldWords.end()) {
                heldWords.erase(words);
            }
        }
    }
    if (--depth == 0) {
        QAccessible::installUpdateHandler(before);
        before = nullptr;
        held.clear();
        heldWords.clear();
    }
}

} // namespace corvane::app
