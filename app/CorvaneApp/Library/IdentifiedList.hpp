#pragma once

#include <QListView>

#include <functional>

namespace corvane::app {

class ListElements;

// A list of painted items, each named by IdRole. It takes no focus: Space and the arrows belong to
// the menus. rectOf finds an item or a hit area inside one by its identifier, in viewport
// coordinates, the first when one repeats; an empty rectangle when none is there.
class IdentifiedList : public QListView {
public:
    static constexpr int IdRole = Qt::UserRole + 1;
    // An item's hit areas, in item coordinates: (identifier, rectangle) pairs.
    using HitAreas = std::function<std::vector<std::pair<QString, QRect>>(const QModelIndex&, const QRect&)>;
    // What a click on an item does, given the identifier under the pointer (a hit area's, else the
    // item's own). An assistive technology's press runs the same.
    using Press = std::function<void(const QModelIndex&, const QString& id)>;

    // What an assistive technology reads of an item besides its identifier. An element inside it
    // is a text read (no identifier) or a button pressed through press with its identifier.
    struct Element {
        QString id;
        QString name;
        bool button = false;
        QRect rect; // in item coordinates
    };
    struct Reading {
        bool button = false; // pressed as a click presses it
        QString name;        // empty: the model's AccessibleTextRole
        std::vector<Element> inside;
    };
    using Read = std::function<Reading(const QModelIndex&, const QRect&)>;

    explicit IdentifiedList(QWidget* parent = nullptr);
    void setModel(QAbstractItemModel* model) override;
    QRect rectOf(const QString& id) const;
    void setHitAreas(HitAreas areas) { hitAreas_ = std::move(areas); }
    void setPress(Press press) { press_ = std::move(press); }
    void setReading(Read read) { read_ = std::move(read); }
    // The hit area under a viewport point, else the item's own identifier; empty over nothing.
    QString idAt(QPoint point) const;
    void press(const QModelIndex& index, const QString& id) const;
    Reading readingOf(const QModelIndex& index) const;
    ListElements& elements() const { return *elements_; }
    // Lays the items out again: their heights changed without a change of rows.
    void relayout() { scheduleDelayedItemsLayout(); }
    void executeDelayedItemsLayoutPublic() { executeDelayedItemsLayout(); }

protected:
    HitAreas hitAreas_;

private:
    Press press_;
    Read read_;
    ListElements* elements_;
};

} // namespace corvane::app
