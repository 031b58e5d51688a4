#include "Theme/FocusedKeys.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace corvane::app {

namespace {

enum class Taken { no, native, press, increase, decrease };

bool lists(const QAccessibleInterface* iface, const QString& action) {
    auto* actions = const_cast<QAccessibleInterface*>(iface)->actionInterface();
    return actions != nullptr && actions->actionNames().contains(action);
}

bool isPress(int key) {
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool isArrow(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

Taken takes(QWidget* w, int key) {
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (key == Qt::Key_Space) {
            return Taken::native;
        }
        // A dialog's default button presses on Return by itself.
        const auto* push = qobject_cast<QPushButton*>(button);
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            !(push && (push->autoDefault() || push->isDefault()))) {
            return Taken::press;
        }
        return Taken::no;
    }
    if (qobject_cast<QAbstractSlider*>(w) || qobject_cast<QAbstractItemView*>(w) ||
        qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)) {
        return isArrow(key) || key == Qt::Key_Space ? Taken::native : Taken::no;
    }
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (iface == nullptr) {
        return Taken::no;
    }
    if (isPress(key) && (lists(iface, QAccessibleActionInterface::pressAction()) ||
                         lists(iface, QAccessibleActionInterface::toggleAction()))) {
        return Taken::press;
    }
    if (isArrow(key) && lists(iface, QAccessibleActionInterface::increaseAction())) {
        return key == Qt::Key_Right || key == Qt::Key_Up ? Taken::increase : Taken::decrease;
    }
    return Taken::no;
}

void run(QWidget* w, Taken what) {
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->click();
        return;
    }
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    QAccessibleActionInterface* actions = iface ? iface->actionInterface() : nullptr;
    if (actions == nullptr) {
        return;
    }
    switch (what) {
    case Taken::press:
        actions->doAction(lists(iface, QAccessibleActionInterface::pressAction())
                              ? QAccessibleActionInterface::pressAction()
                              : QAccessibleActionInterface::toggleAction());
        break;
    case Taken::increase:
        actions->doAction(QAccessibleActionInterface::increaseAction());
        break;
    case Taken::decrease:
        actions->doAction(QAccessibleActionInterface::decreaseAction());
        break;
    default:
        break;
    }
}

class FocusedKeysFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::ShortcutOverride && e->type() != QEvent::KeyPress) {
            return false;
        }
        auto* w = qobject_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(e);
        if (w == nullptr || !w->hasFocus() || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            return false;
        }
        const Taken what = takes(w, key->key());
        if (what == Taken::no) {
            return false;
        }
        if (e->type() == QEvent::ShortcutOverride) {
            // Accepted, the key reaches the focused control instead of the window's shortcut.
            e->accept();
            return true;
        }
        if (what == Taken::native) {
            return false;
        }
        if (!key->isAutoRepeat()) {
            run(w, what);
        }
        return true;
    }
};

} // namespace

void installFocusedKeys() {
    static QPointer<QObject> filter;
    if (filter || QCoreApplication::instance() == nullptr) {
        return;
    }
    filter = new FocusedKeysFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

} // namespace corvane::app
