#include "Theme/MenuHeldAlt.hpp"

#include "Theme/AppFilter.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>

namespace corvane::app {

namespace {

class MenuHeldAlt : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Alt) {
                // An Alt pressed before the menu opened, delivered only now.
                return event->type() == QEvent::KeyPress && held_ != nullptr && qobject_cast<QMenu*>(watched) != nullptr;
            }
            // A menu opens while the key that opens it is handled: this is the last one before its Show.
            lastHadAlt_ = key->modifiers().testFlag(Qt::AltModifier);
            break;
        }
        case QEvent::KeyRelease:
            // Only a release delivered to a widget: one on its way in may still be held for the reader.
            if (watched->isWidgetType() && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt) {
                held_ = nullptr;
            }
            break;
        case QEvent::Show:
            if (auto* menu = qobject_cast<QMenu*>(watched); menu != nullptr && lastHadAlt_) {
                held_ = menu;
            }
            break;
        case QEvent::Hide:
            if (watched == held_) {
                held_ = nullptr;
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // The menu opened with Alt held, until that Alt is let go.
    QPointer<QMenu> held_;
    bool lastHadAlt_ = false;
};

} // namespace

void installMenuHeldAlt() { installAppFilterOnce<MenuHeldAlt>(); }

} // namespace corvane::app
