/*
 * Gives a painted list its clicks, keys and spoken content through callbacks set from outside.
 * readingOf() is the centre: it merges the read callback with the model's roles, and key presses,
 * cursor moves and focus reports ask it, directly or through silent(), whether an item can be
 * pressed or heard. Hit areas tie points to identifiers in both directions. Focus reports go out
 * through tellFocus(), held back by entering_ while a focus-in is being handled.
 */
#include "Library/IdentifiedList.hpp"

#include "Library/ListElements.hpp"
#include "Theme/AccessibilityTree.hpp"

#include <QAccessible>
#include <QKeyEvent>
#include <QTimer>

namespace corvane::app {

IdentifiedList::IdentifiedList(QWidget* parent) : QListView(parent), elements_(new ListElements(*this)) {
    setFocusPolicy(Qt::TabFocus);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    setUniformItemSizes(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

void IdentifiedList::setModel(QAbstractItemModel* model) {
    QListView::setModel(model);
    // Model swaps have to pass through here, or elements_ would keep following the previous model.
    elements_->follow(model);
}

QRect IdentifiedList::rectOf(const QString& id) const {
    const QAbstractItemModel* m = model();
    if (m == nullptr) {
        return {};
    }
    for (int row = 0; row < m->rowCount(); ++row) {
        const QModelIndex index = m->index(row, 0);
        const QRect item = visualRect(index);
        if (index.data(IdRole).toString() == id) {
            return item;
        }
        if (hitAreas_) {
            for (const auto& [name, area] : hitAreas_(index, item)) {
                if (name == id) {
                    // An area at y 5 in an item whose top is at 40 comes back at y 45.
                    return area.translated(item.topLeft());
                }
            }
        }
    }
    return {};
}

QString IdentifiedList::idAt(QPoint point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) {
        return {};
    }
    const QRect item = visualRect(index);
    // Areas are tried first: the item's rectangle covers them, so its own identifier would hide
    // theirs.
    if (hitAreas_) {
        for (const auto& [name, area] : hitAreas_(index, item)) {
            if (area.translated(item.topLeft()).contains(point)) {
                return name;
            }
        }
    }
    return index.data(IdRole).toString();
}

void IdentifiedList::press(const QModelIndex& index, const QString& id) const {
    if (press_ && index.isValid()) {
        // A copy: the press may hand the list a new one.
        const Press run = press_;
        run(index, id);
    }
}

void IdentifiedList::showMenu(const QModelIndex& index) {
    if (menu_ && index.isValid()) {
        // A copy here too, so the running menu outlives a change of menu_.
        const Menu run = menu_;
        run(index, viewport()->mapToGlobal(visualRect(index).center()));
    }
}

void IdentifiedList::pressByKey(const QModelIndex& index) {
    const Reading r = readingOf(index);
    if (r.button) {
        press(index, index.data(IdRole).toString());
        return;
    }
    // An item that is no button but holds one (a day's heading and its "Play day") presses that.
    std::vector<const Element*> buttons;
    for (const Element& e : r.inside) {
        if (e.button) {
            buttons.push_back(&e);
        }
    }
    // With two or more buttons the key can't tell which one is meant, so nothing is pressed.
    if (buttons.size() == 1) {
        press(index, buttons.front()->id);
    }
}

void IdentifiedList::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    const int key = event->key();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        // A held key presses once: its repeats are swallowed here and do not reach QListView.
        if (current.isValid() && !event->isAutoRepeat()) {
            pressByKey(current);
        }
        return;
    }
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        if (current.isValid() && readingOf(current).menu) {
            showMenu(current);
        }
        return;
    }
    QListView::keyPressEvent(event);
}

bool IdentifiedList::silent(const QModelIndex& index) const {
    const Reading r = readingOf(index);
    // The description isn't looked at, so an item with nothing but a tooltip still counts as
    // silent.
    return !r.button && !r.menu && r.name.isEmpty() && r.inside.empty();
}

QModelIndex IdentifiedList::spokenFrom(const QModelIndex& index, int step) const {
    const QAbstractItemModel* m = model();
    if (m == nullptr || !index.isValid()) {
        return {};
    }
    const int rows = m->rowCount(rootIndex());
    // Both passes start at index itself. From row 2 of 4 with step 1, the rows tried are 2, 3,
    // then 2, 1, 0.
    for (const int by : {step, -step}) {
        for (int row = index.row(); row >= 0 && row < rows; row += by) {
            const QModelIndex at = m->index(row, 0, rootIndex());
            if (!isRowHidden(row) && (at.flags() & Qt::ItemIsEnabled) && !silent(at)) {
                return at;
            }
        }
    }
    return {};
}

QModelIndex IdentifiedList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const QModelIndex to = QListView::moveCursor(action, modifiers);
    if (!to.isValid() || !silent(to)) {
        return to;
    }
    // MoveEnd searches backwards because a silent last row has nothing after it to land on.
    const bool back = action == MoveUp || action == MovePrevious || action == MovePageUp ||
                      action == MoveLeft || action == MoveEnd;
    const QModelIndex spoken = spokenFrom(to, back ? -1 : 1);
    // When no item is heard in either direction, the cursor stays where it is.
    return spoken.isValid() ? spoken : currentIndex();
}

void IdentifiedList::focusInEvent(QFocusEvent* event) {
    // Qt's own focus for the list comes once this returns; an item told before it is lost.
    entering_ = true;
    // Read before QListView's handler, which can make the first enabled row current by itself and
    // so hide that none was chosen.
    const bool had = currentIndex().isValid();
    QListView::focusInEvent(event);
    const QModelIndex current = currentIndex();
    QModelIndex to = current;
    if (!had && model() != nullptr) {
        // None yet: the first item a press works on (a part row, not the day's heading above it).
        for (int row = 0; row < model()->rowCount(rootIndex()); ++row) {
            const QModelIndex at = model()->index(row, 0, rootIndex());
            if (!isRowHidden(row) && (at.flags() & Qt::ItemIsEnabled) && readingOf(at).button) {
                to = at;
                break;
            }
        }
    }
    if (to.isValid() && silent(to)) {
        to = spokenFrom(to, -1);
    }
    if (to.isValid() && to != current) {
        // NoUpdate moves the current item and leaves the selection alone. This runs
        // currentChanged, where entering_ still holds the report back.
        selectionModel()->setCurrentIndex(to, QItemSelectionModel::NoUpdate);
    }
    entering_ = false;
    // Runs from the event loop once this handler has returned. Passing this as the context drops
    // the call if the list is destroyed first.
    QTimer::singleShot(0, this, [this] { tellFocus(); });
}

void IdentifiedList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // Not QListView's: it tells the item by its place among the shown rows, and during the focus-in.
    QAbstractItemView::currentChanged(current, previous);
    if (!entering_) {
        tellFocus();
    }
}

void IdentifiedList::tellFocus() {
    const QModelIndex now = currentIndex();
    if (hasFocus() && now.isValid() && !silent(now)) {
        QAccessibleEvent focused(this, QAccessible::Focus);
        // The child number is the model row, so hidden rows count too.
        focused.setChild(now.row());
        QAccessible::updateAccessibility(&focused);
    }
}

IdentifiedList::Reading IdentifiedList::readingOf(const QModelIndex& index) const {
    Reading r;
    if (!index.isValid()) {
        return r;
    }
    if (read_) {
        r = read_(index, visualRect(index));
    }
    // The callback's own words win, and the roles fill just what it left empty. Without a callback
    // an item can still be heard by its AccessibleTextRole, but is no button.
    if (r.name.isEmpty()) {
        r.name = index.data(Qt::AccessibleTextRole).toString();
    }
    if (r.description.isEmpty()) {
        r.description = plainWords(index.data(Qt::ToolTipRole).toString());
    }
    return r;
}

} // namespace corvane::app
