#pragma once

#include <QListView>

#include <functional>

namespace corvane::app {

class ListElements;

// A list of painted items, each named by IdRole. Tab reaches it (a click leaves the focus where it
// was); the arrows move its current item, and Space or Return press that item as a click does (an
// item that is no button, its one button inside).
// rectOf finds an item or a hit area inside one by its identifier, in viewport coordinates, the
// first when one repeats; an empty rectangle when none is there.
class IdentifiedList : public QListView {
public:
    static constexpr int IdRole = Qt::UserRole + 1;
    // An item's hit areas, in item coordinates: (identifier, rectangle) pairs.
    using HitAreas = std::function<std::vector<std::pair<QString, QRect>>(const QModelIndex&, const QRect&)>;
    // What a click on an item does, given the identifier under the pointer (a hit area's, else the
    // item's own). An assistive technology's press runs the same.
    using Press = std::function<void(const QModelIndex&, const QString& id)>;
    // The item's right-click menu, popped up at a global point.
    using Menu = std::function<void(const QModelIndex&, QPoint global)>;

    // What an assistive technology reads of an item besides its identifier. An element inside it
    // is a text read (no identifier) or a button pressed through press with its identifier.
    struct Element {
        QString id;
        QString name;
        bool button = false;
        QRect rect; // in item coordinates
    };
    // Nothing to read, no button and no menu: the item is not there for assistive technologies.
    struct Reading {
        bool button = false;   // pressed as a click presses it
        bool text = false;     // words only, read as static text (a heading, a status)
        bool menu = false;     // its right-click menu is the ShowMenu action
        bool selected = false; // drawn as the selected one
        QString name;          // words, never the identifier; empty: the model's AccessibleTextRole
        QString description;   // plain words; empty: the model's ToolTipRole without markup
        std::vector<Element> inside;
    };
    using Read = std::function<Reading(const QModelIndex&, const QRect&)>;

    explicit IdentifiedList(QWidget* parent = nullptr);
    void setModel(QAbstractItemModel* model) override;
    QRect rectOf(const QString& id) const;
    void setHitAreas(HitAreas areas) { hitAreas_ = std::move(areas); }
    void setPress(Press press) { press_ = std::move(press); }
    void setReading(Read read) { read_ = std::move(read); }
    void setMenu(Menu menu) { menu_ = std::move(menu); }
    // The hit area under a viewport point, else the item's own identifier; empty over nothing.
    QString idAt(QPoint point) const;
    void press(const QModelIndex& index, const QString& id) const;
    // The item's menu at its centre, as the menu key opens it.
    void showMenu(const QModelIndex& index);
    Reading readingOf(const QModelIndex& index) const;
    // Nothing to read, no button and no menu: an item assistive technologies do not meet (the
    // page's blank end), which the keys pass over.
    bool silent(const QModelIndex& index) const;
    ListElements& elements() const { return *elements_; }
    // Lays the items out again: their heights changed without a change of rows.
    void relayout() { scheduleDelayedItemsLayout(); }
    void executeDelayedItemsLayoutPublic() { executeDelayedItemsLayout(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The keys land on items that are heard, never on a silent or hidden one.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    // Tab into the list is heard on its current item, told once after the list's own focus: a
    // screen reader takes the last focus of a burst and drops an item told twice.
    void focusInEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    HitAreas hitAreas_;

private:
    void pressByKey(const QModelIndex& index);
    // From index on by step (±1) to the first item heard, else the other way; invalid when none is.
    QModelIndex spokenFrom(const QModelIndex& index, int step) const;
    // The current item as the focused element, while the list has the focus.
    void tellFocus();
    bool entering_ = false;
    Press press_;
    Read read_;
    Menu menu_;
    ListElements* elements_;
};

} // namespace corvane::app
