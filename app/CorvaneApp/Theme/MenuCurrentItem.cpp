/*
 * An event filter that remembers whether the last press came from a key or the mouse, and when a
 * menu is shown after a key, makes its first usable item current on a later turn of the event
 * loop. It only watches: every event goes on to its receiver.
 */
#include "Theme/MenuCurrentItem.hpp"

#include "Theme/AppFilter.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace corvane::app {

namespace {

// Null when the menu is empty or nothing in it can be chosen; the menu then stays without a
// current item.
QAction* firstEnabled(const QMenu* menu) {
    for (QAction* a : menu->actions()) {
        if (a->isVisible() && a->isEnabled() && !a->isSeparator()) {
            return a;
        }
    }
    return nullptr;
}

class MenuCurrentItem : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            byKeys_ = true;
            break;
        case QEvent::MouseButtonPress:
        // The second press of a double click arrives as this type instead of a press.
        case QEvent::MouseButtonDblClick:
            byKeys_ = false;
            break;
        case QEvent::Show:
            if (auto* menu = qobject_cast<QMenu*>(watched); menu != nullptr && byKeys_) {
                // Once the menu has opened, as its own opening sets no item.
                QTimer::singleShot(0, menu, [menu] {
                    // By now the menu may have closed or gained a current item, which is kept.
                    if (menu->isVisible() && menu->activeAction() == nullptr) {
                        if (QAction* first = firstEnabled(menu)) {
                            menu->setActiveAction(first);
                        }
                    }
                });
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Whether the last press was a key's, not the mouse's.
    bool byKeys_ = false;
};

} // namespace

void installMenuCurrentItem() { installAppFilterOnce<MenuCurrentItem>(); }

} // namespace corvane::app
