/*
 * Shows the rows of an IdentifiedList, and the elements painted inside them, to assistive
 * technologies as objects of their own. ListElements makes a ListElement when a client first asks
 * for a row or part and keeps it by row; the factory wraps it in an accessible interface. That
 * interface stores no words or geometry but reads them from the list on each call. Before the
 * model's rows change, the words and the focused row are noted; afterwards drop keeps the elements
 * whose item is still there and retires the others. A plain data change only runs rename.
 */
#include "Library/ListElements.hpp"

#include "Library/IdentifiedList.hpp"
#include "Theme/AccessibilityTree.hpp"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTimer>

#include <mutex>
#include <optional>
#include <utility>

namespace corvane::app {

// One item of a list, or one element inside an item, as assistive technologies see it.
class ListElement : public QObject {
public:
    // The QObject parent carries meaning: an item belongs to ListElements and a part to its item,
    // and both parent() and indexOfChild of the interface rely on that.
    ListElement(IdentifiedList& owner, int at, int place, QObject* parent)
        : QObject(parent), list(&owner), row(at), inside(place) {}
    QPointer<IdentifiedList> list; // none once stale
    // The item's current row; drop moves it along when rows come or go.
    int row;
    const int inside; // -1: the item itself
    // The parts asked for so far, by their place in the reading's inside list. They are children
    // of this object and are deleted with it.
    std::map<int, ListElement*> parts;
    // The selected state last read of the item, to tell its change.
    bool selected = false;
    // The item, followed through rows that come, go or move, and its words before they change.
    QPersistentModelIndex at;
    // Null except between the signal before a change and the one after it; drop takes null as not
    // noted and does not keep the item.
    QString words;
};

namespace {

// Invalid for a stale element or a list without a model, which the callers take as the sign to
// answer with nothing.
QModelIndex listElementIndex(const ListElement& e) {
    if (e.list == nullptr || e.list->model() == nullptr) {
        return {};
    }
    return e.list->model()->index(e.row, 0);
}

// The reading is made afresh each time, so a place can vanish between calls: place 2 has no
// element once the item holds only two, at places 0 and 1.
std::optional<IdentifiedList::Element> listElementInside(const ListElement& e) {
    const QModelIndex index = listElementIndex(e);
    if (!index.isValid() || e.inside < 0) {
        return std::nullopt;
    }
    std::vector<IdentifiedList::Element> inside = e.list->readingOf(index).inside;
    if (size_t(e.inside) >= inside.size()) {
        return std::nullopt;
    }
    return std::move(inside[size_t(e.inside)]);
}

// The identifier, kept as the element's objectName.
QString listElementName(const ListElement& e) {
    if (e.inside < 0) {
        return listElementIndex(e).data(IdentifiedList::IdRole).toString();
    }
    const auto inside = listElementInside(e);
    return inside ? inside->id : QString();
}

class ListElementAccessible : public QAccessibleObject,
                              public QAccessibleActionInterface,
                              public QAccessibleTableCellInterface {
public:
    explicit ListElementAccessible(ListElement* e) : QAccessibleObject(e), e_(e) {}

    bool isValid() const override {
        // The base test comes first: it tells whether the element still exists, and e_ may be read
        // only after it. A stale element still exists for a while but has no list, so its index is
        // invalid.
        if (!QAccessibleObject::isValid() || !listElementIndex(*e_).isValid()) {
            return false;
        }
        return e_->inside < 0 || listElementInside(*e_).has_value();
    }
    QAccessibleInterface* parent() const override {
        if (e_->list == nullptr) {
            return nullptr;
        }
        // The tree is list, item, part: an item's parent is the list widget, a part's is its
        // item's element.
        QObject* above = e_->inside < 0 ? static_cast<QObject*>(e_->list.data()) : e_->parent();
        return QAccessible::queryAccessibleInterface(above);
    }
    int childCount() const override {
        const QModelIndex index = listElementIndex(*e_);
        return e_->inside < 0 && index.isValid() ? int(e_->list->readingOf(index).inside.size()) : 0;
    }
    QAccessibleInterface* child(int i) const override {
        if (i < 0 || i >= childCount()) {
            return nullptr;
        }
        return QAccessible::queryAccessibleInterface(e_->list->elements().element(e_->row, i));
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        // Only a part made for this very item counts; a part of another row with the same place
        // gives -1.
        const auto* other = c != nullptr ? dynamic_cast<const ListElement*>(c->object()) : nullptr;
        return other != nullptr && other->parent() == e_ && other->inside >= 0 ? other->inside : -1;
    }
    QAccessible::Role role() const override {
        if (e_->inside >= 0) {
            return pressable() ? QAccessible::Button : QAccessible::StaticText;
        }
        // Every item the keys land on is an item of the list, so that the count a screen reader says
        // is theirs; a press or a menu is its action. The blank end counts for nothing.
        const QModelIndex index = listElementIndex(*e_);
        return !index.isValid() || e_->list->silent(index) ? QAccessible::Whitespace : QAccessible::ListItem;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        const QModelIndex index = listElementIndex(*e_);
        // Nothing else is reported for an item that cannot be seen. Scrolled out of view is a
        // different case: it is marked offscreen below and keeps its focus and selection states.
        if (!index.isValid() || !e_->list->isVisible() || (e_->inside < 0 && e_->list->silent(index))) {
            s.invisible = true;
            return s;
        }
        if (!e_->list->visualRect(index).intersects(e_->list->viewport()->rect())) {
            s.offscreen = true;
        }
        // Parts never take the focus. An item has it only while the list holds the keyboard focus
        // and the item is the current one.
        if (e_->inside < 0) {
            s.focusable = e_->list->focusPolicy() != Qt::NoFocus;
            s.focused = e_->list->hasFocus() && e_->list->currentIndex() == index;
            s.selected = reading().selected;
        }
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name && t != QAccessible::Description) {
            return {};
        }
        // A part has a name only; a description is asked of the item.
        if (e_->inside >= 0) {
            const auto inside = listElementInside(*e_);
            return inside && t == QAccessible::Name ? inside->name : QString();
        }
        const IdentifiedList::Reading r = reading();
        return t == QAccessible::Name ? r.name : r.description;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const QModelIndex index = listElementIndex(*e_);
        if (!index.isValid()) {
            return {};
        }
        QRect r = e_->list->visualRect(index);
        if (e_->inside >= 0) {
            const auto inside = listElementInside(*e_);
            if (!inside) {
                return {};
            }
            // A part's rectangle is relative to its item. With the item at (0, 80), a part at
            // (200, 4) lies at (200, 84) in the viewport, and is then mapped to the screen.
            r = inside->rect.translated(r.topLeft());
        }
        return {e_->list->viewport()->mapToGlobal(r.topLeft()), r.size()};
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface) {
            // The cast matters because the result is a void pointer: each base sits at its own
            // address in the object, and a bare this would point at the wrong one.
            return static_cast<QAccessibleActionInterface*>(this);
        }
        // Only items are cells of the list's table; a part is a child of a cell.
        if (type == QAccessible::TableCellInterface && e_->inside < 0) {
            return static_cast<QAccessibleTableCellInterface*>(this);
        }
        return nullptr;
    }

    QStringList actionNames() const override {
        QStringList names;
        // An item that is a button offers the press. One that is not, but holds exactly one
        // button, offers that button's name; with two buttons inside it offers neither, since the
        // choice would be unclear.
        if (pressable()) {
            names << pressAction();
        } else if (const auto one = onlyButton()) {
            // What Space on it does, in the words of the button it presses ("Play day").
            names << one->name;
        }
        if (e_->inside < 0 && listElementIndex(*e_).isValid() && reading().menu) {
            names << showMenuAction();
        }
        return names;
    }
    void doAction(const QString& name) override {
        // A stale element offers no actions and so ends here, which is why the list is used below
        // without a null test.
        if (!actionNames().contains(name)) {
            return;
        }
        // Taken before the action, which may leave this element stale.
        const QPointer<IdentifiedList> list = e_->list;
        const QModelIndex index = listElementIndex(*e_);
        if (name == showMenuAction()) {
            list->showMenu(index);
            return;
        }
        if (name != pressAction()) {
            if (const auto one = onlyButton()) {
                // Pressed with the button's own identifier, so the list gets the same call as when
                // the button element itself is pressed.
                list->press(index, one->id);
            }
            return;
        }
        // The item's identifier for an item, the part's own for a part; the list tells the two
        // presses apart by it.
        const QString id = listElementName(*e_);
        list->press(index, id);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    bool isSelected() const override { return e_->inside < 0 && reading().selected; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return e_->row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override {
        return e_->list != nullptr ? QAccessible::queryAccessibleInterface(e_->list.data()) : nullptr;
    }

private:
    IdentifiedList::Reading reading() const {
        // A stale element reads as an empty item instead of reaching for a list it no longer has.
        return e_->list != nullptr ? e_->list->readingOf(listElementIndex(*e_)) : IdentifiedList::Reading();
    }
    // The one button inside an item that is no button itself: what a key press on it presses.
    std::optional<IdentifiedList::Element> onlyButton() const {
        if (e_->inside >= 0 || e_->list == nullptr) {
            return std::nullopt;
        }
        const IdentifiedList::Reading r = reading();
        std::optional<IdentifiedList::Element> one;
        for (const IdentifiedList::Element& inner : r.inside) {
            if (inner.button) {
                // A second button ends the search with no answer.
                if (one) {
                    return std::nullopt;
                }
                one = inner;
            }
        }
        // An item that is a button itself is pressed as a whole, so a button inside it does not
        // stand for it.
        return r.button ? std::nullopt : one;
    }
    bool pressable() const {
        const QModelIndex index = listElementIndex(*e_);
        if (!index.isValid()) {
            return false;
        }
        if (e_->inside < 0) {
            return e_->list->readingOf(index).button;
        }
        const auto inside = listElementInside(*e_);
        return inside && inside->button;
    }
    ListElement* e_;
};

// The list as a one-column table of its items; selection means nothing in it.
class ListViewAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ListViewAccessible(IdentifiedList* list)
        : QAccessibleWidget(list, QAccessible::List), list_(list) {}
    int childCount() const override { return rows(); }
    QAccessibleInterface* child(int i) const override { return cellAt(i, 0); }
    int indexOfChild(const QAccessibleInterface* c) const override {
        const auto* e = c != nullptr ? dynamic_cast<const ListElement*>(c->object()) : nullptr;
        // A stale element has no list and so gives -1, as does a part, which is not a direct child
        // of the list.
        return e != nullptr && e->list == list_ && e->inside < 0 ? e->row : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Accessibility works in screen coordinates, indexAt in those of the viewport.
        const QModelIndex index = list_->indexAt(list_->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface) {
            return static_cast<QAccessibleTableInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        // Tested before element is called, which would otherwise make and keep an element for a
        // row that does not exist.
        if (column != 0 || row < 0 || row >= rows()) {
            return nullptr;
        }
        return QAccessible::queryAccessibleInterface(list_->elements().element(row));
    }
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return 1; }
    int rowCount() const override { return rows(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // The elements follow the model's own signals.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    int rows() const { return list_->model() != nullptr ? list_->model()->rowCount() : 0; }
    IdentifiedList* list_;
};

QAccessibleInterface* listElementsFactory(const QString&, QObject* object) {
    // The class name is not used: ListElement declares no meta-object of its own, so only the
    // dynamic cast tells it from a plain QObject. Null for other objects leaves them to the other
    // factories.
    if (auto* e = dynamic_cast<ListElement*>(object)) {
        return new ListElementAccessible(e);
    }
    if (auto* list = dynamic_cast<IdentifiedList*>(object)) {
        return new ListViewAccessible(list);
    }
    return nullptr;
}

} // namespace

ListElements::ListElements(IdentifiedList& list) : QObject(&list), list_(list) {
    // Factories serve the whole process, so the first list installs them for all later ones.
    static std::once_flag once;
    std::call_once(once, [] {
        // The app's own interfaces first: every button of the views built after this list takes them.
        installAccessibility();
        QAccessible::installFactory(listElementsFactory);
    });
}

// Asking for a part makes its item too: element(3, 1) on an empty map first makes the item of row
// 3, then its part 1. The range is not checked here, so callers test the row and place first.
QObject* ListElements::element(int row, int inside) {
    auto [at, made] = rows_.try_emplace(row, nullptr);
    if (made) {
        at->second = new ListElement(list_, row, -1, this);
        at->second->setObjectName(listElementName(*at->second));
        if (list_.model() != nullptr) {
            at->second->at = list_.model()->index(row, 0);
            // Starts from the present state, so that rename announces only changes made after the
            // client first asked.
            at->second->selected = list_.readingOf(at->second->at).selected;
        }
    }
    ListElement* item = at->second;
    if (inside < 0) {
        return item;
    }
    auto [part, madePart] = item->parts.try_emplace(inside, nullptr);
    if (madePart) {
        part->second = new ListElement(list_, row, inside, item);
        part->second->setObjectName(listElementName(*part->second));
    }
    return part->second;
}

void ListElements::follow(QAbstractItemModel* model) {
    for (const auto& c : watching_) {
        QObject::disconnect(c);
    }
    watching_.clear();
    // Outside a change no item has its words noted, so this retires every element of the model
    // followed before.
    drop();
    if (model == nullptr) {
        return;
    }
    const auto stale = [this] { drop(); };
    const auto hold = [this] {
        const QModelIndex current = list_.currentIndex();
        // A row is noted only while the list has the focus; -1 means there is no focus to follow.
        held_ = list_.hasFocus() && current.isValid() ? current.row() : -1;
        for (auto& [row, item] : rows_) {
            // Read now, while the model still has its old rows; drop compares these words with the
            // new ones.
            item->words = list_.readingOf(list_.model()->index(row, 0)).name;
        }
    };
    // Each kind of row change is watched in a pair, hold before it and stale after it. A change in
    // the data moves no rows, so it keeps the elements and only renames them.
    watching_ = {
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, hold),
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, hold),
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, hold),
        connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, hold),
        connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, hold),
        connect(model, &QAbstractItemModel::modelReset, this, stale),
        connect(model, &QAbstractItemModel::rowsInserted, this, stale),
        connect(model, &QAbstractItemModel::rowsRemoved, this, stale),
        connect(model, &QAbstractItemModel::rowsMoved, this, stale),
        connect(model, &QAbstractItemModel::layoutChanged, this, stale),
        connect(model, &QAbstractItemModel::dataChanged, this, [this] { rename(); }),
    };
}

void ListElements::drop() {
    // Each item has followed its key to its new row by now, the current one with them.
    const int focusedRow = std::exchange(held_, -1);
    // Only a focused row that has an element matters: without one no client had asked for it.
    const bool told = focusedRow >= 0 && rows_.count(focusedRow) != 0 && list_.hasFocus();
    const auto stale = [](ListElement* element) {
        // Without a list the element is invalid at once, although it is deleted only when control
        // is back in the event loop.
        element->list = nullptr;
        element->deleteLater();
    };
    // An element whose item stays is kept, so that a client holding it (a screen reader's last focus)
    // still finds it; an identifier is the item's place, its words are what it is. What is inside an
    // item is read again. Later, not now: a client may be inside a call on one of them (the press that
    // changed the rows).
    std::map<int, ListElement*> kept;
    bool focusedKept = false;
    const auto same = [this](const QModelIndex& index, const ListElement& item) {
        return index.isValid() && index.model() == list_.model() && !item.words.isNull() &&
               list_.readingOf(index).name == item.words;
    };
    // With elements for A, B and C in rows 0 to 2 and B removed, A stays at 0, C's index has moved
    // to 1 with its words unchanged, and B's is invalid. The kept map is then 0 for A and 1 for C,
    // and B is retired.
    for (auto& [row, item] : rows_) {
        for (auto& [place, part] : item->parts) {
            stale(part);
        }
        item->parts.clear();
        QModelIndex now = item->at;
        // A reset loses every place; the current item the list keeps is the focused one's.
        if (!same(now, *item) && row == focusedRow && told) {
            now = list_.currentIndex();
        }
        // A row gets one element only: if another item has already claimed it, try_emplace fails
        // and this one is retired.
        if (same(now, *item) && kept.try_emplace(now.row(), item).second) {
            item->at = now;
            focusedKept = focusedKept || row == focusedRow;
            item->row = now.row();
            // Back to null, so the words count only for the change they were noted for.
            item->words = QString();
            item->setObjectName(listElementName(*item));
            continue;
        }
        stale(item);
    }
    rows_ = std::move(kept);
    if (told && !focusedKept) {
        // Its item went: the focus is on the one that took its row.
        QTimer::singleShot(0, this, [list = QPointer<IdentifiedList>(&list_)] {
            const QModelIndex now = list ? list->currentIndex() : QModelIndex();
            if (list && list->hasFocus() && now.isValid() && !list->silent(now)) {
                QAccessibleEvent event(list.data(), QAccessible::Focus);
                event.setChild(now.row());
                QAccessible::updateAccessibility(&event);
            }
        });
    }
}

void ListElements::rename() {
    for (auto& [row, item] : rows_) {
        item->setObjectName(listElementName(*item));
        // A client that holds the item hears its selection change; one that never asked, nothing.
        const bool selected = list_.readingOf(list_.model()->index(row, 0)).selected;
        // Stores the new state and compares it with the old in one step: going from false to true
        // sends one event, and a further data change with it still true sends none.
        if (std::exchange(item->selected, selected) != selected) {
            QAccessibleEvent event(item, QAccessible::Selection);
            QAccessible::updateAccessibility(&event);
        }
        for (auto& [place, part] : item->parts) {
            // A part whose place no longer exists gets an empty name here; it stays in the map
            // until the next drop.
            part->setObjectName(listElementName(*part));
        }
    }
}

} // namespace corvane::app
