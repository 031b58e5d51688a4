#include "Theme/FocusedKeys.hpp"

#include "Theme/AppFilter.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

#include <utility>

namespace corvane::app {

namespace {

enum class Taken { no, native, press, increase, decrease, swallow };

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

// A vertical list moves by ↑ and ↓ only; ← and → stay the window's (the library page steps parts).
bool usesSideArrows(const QAbstractItemView* view) {
    if (const auto* list = qobject_cast<const QListView*>(view)) {
        return list->flow() == QListView::LeftToRight || list->isWrapping() ||
               list->viewMode() == QListView::IconMode;
    }
    if (const auto* table = qobject_cast<const QTableView*>(view)) {
        return table->model() != nullptr && table->model()->columnCount(table->rootIndex()) > 1;
    }
    // A tree opens and closes its branches on them.
    return true;
}

Taken takes(QWidget* w, int key) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    // A control drawn disabled (a band out of the radio's range) does nothing on Space or Return,
    // and the key is not the window's either: a person pressing it meant the control.
    if (isPress(key) && iface != nullptr && iface->state().disabled) {
        return Taken::swallow;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (key == Qt::Key_Space) {
            return Taken::native;
        }
        // A dialog's default button presses on Return by itself, whatever button has the focus.
        const auto* push = qobject_cast<QPushButton*>(button);
        const bool inDialog = qobject_cast<QDialog*>(button->window()) != nullptr;
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !inDialog &&
            !(push && (push->autoDefault() || push->isDefault()))) {
            return Taken::press;
        }
        return Taken::no;
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        const bool side = key == Qt::Key_Left || key == Qt::Key_Right;
        return (isArrow(key) && (!side || usesSideArrows(view))) || key == Qt::Key_Space ? Taken::native
                                                                                         : Taken::no;
    }
    if (qobject_cast<QAbstractSlider*>(w) || qobject_cast<QComboBox*>(w) ||
        qobject_cast<QAbstractSpinBox*>(w)) {
        return isArrow(key) || key == Qt::Key_Space ? Taken::native : Taken::no;
    }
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

bool isMenuKey(const QKeyEvent* key) {
    const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Menu && held == Qt::NoModifier) ||
           (key->key() == Qt::Key_F10 && held == Qt::ShiftModifier);
}

// The focused view's menu, as a right click on it opens it: the ShowMenu action the layer gave it,
// else a context menu event from the keyboard at its current place (a list's current row), which
// goes up to the parents as a click's does when the view has none of its own.
void openMenu(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (iface != nullptr && lists(iface, QAccessibleActionInterface::showMenuAction())) {
        iface->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        return;
    }
    QWidget* target = w;
    QPoint at = w->rect().center();
    // A scroll area's menu is asked of its viewport, in the viewport's points.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
        target = area->viewport();
        at = target->rect().center();
        if (auto* view = qobject_cast<QAbstractItemView*>(w);
            view != nullptr && view->currentIndex().isValid()) {
            const QRect row = view->visualRect(view->currentIndex()).intersected(target->rect());
            if (!row.isEmpty()) {
                at = row.center();
            }
        }
    }
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at), Qt::NoModifier);
    QCoreApplication::sendEvent(target, &menu);
}

class FocusedKeysFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::ContextMenu) {
            return platformMenuKey(watched, static_cast<QContextMenuEvent*>(e));
        }
        if (e->type() != QEvent::ShortcutOverride && e->type() != QEvent::KeyPress &&
            e->type() != QEvent::KeyRelease) {
            return false;
        }
        auto* w = qobject_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(e);
        if (e->type() == QEvent::KeyRelease) {
            if (key->key() == Qt::Key_Menu) {
                platformOpened_ = false;
            }
            return false;
        }
        // A menu's own keys are the menu's.
        if (w != nullptr && w->hasFocus() && isMenuKey(key) && QApplication::activePopupWidget() == nullptr) {
            if (e->type() == QEvent::ShortcutOverride) {
                e->accept();
            } else if (!(key->key() == Qt::Key_Menu && std::exchange(platformOpened_, false)) &&
                       !key->isAutoRepeat()) {
                openMenu(w);
            }
            return true;
        }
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
        if (what == Taken::swallow) {
            return true;
        }
        if (!key->isAutoRepeat()) {
            run(w, what);
        }
        return true;
    }

private:
    // The X11 platform sends the Menu key as a keyboard context menu to the focused widget first,
    // then the key itself: the menu opens once, from the first, by the same rule as Shift+F10.
    bool platformMenuKey(QObject* watched, QContextMenuEvent* menu) {
        QWidget* focus = QApplication::focusWidget();
        if (!menu->spontaneous() || menu->reason() != QContextMenuEvent::Keyboard || focus == nullptr ||
            watched != focus || QApplication::activePopupWidget() != nullptr) {
            return false;
        }
        platformOpened_ = true;
        openMenu(focus);
        return true;
    }

    bool platformOpened_ = false;
};

} // namespace

void installFocusedKeys() { installAppFilterOnce<FocusedKeysFilter>(); }

} // namespace corvane::app
