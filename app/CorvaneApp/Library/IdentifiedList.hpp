#pragma once

#include <QListView>

#include <functional>

namespace corvane::app {

// A list of painted items, each named by IdRole. It takes no focus: Space and the arrows belong to
// the menus. rectOf finds an item or a hit area inside one by its identifier, in viewport
// coordinates, the first when one repeats; an empty rectangle when none is there.
class IdentifiedList : public QListView {
public:
    static constexpr int IdRole = Qt::UserRole + 1;
    // An item's hit areas, in item coordinates: (identifier, rectangle) pairs.
    using HitAreas = std::function<std::vector<std::pair<QString, QRect>>(const QModelIndex&, const QRect&)>;

    explicit IdentifiedList(QWidget* parent = nullptr);
    QRect rectOf(const QString& id) const;
    void setHitAreas(HitAreas areas) { hitAreas_ = std::move(areas); }
    // The hit area under a viewport point, else the item's own identifier; empty over nothing.
    QString idAt(QPoint point) const;
    // Lays the items out again: their heights changed without a change of rows.
    void relayout() { scheduleDelayedItemsLayout(); }
    void executeDelayedItemsLayoutPublic() { executeDelayedItemsLayout(); }

protected:
    HitAreas hitAreas_;
};

} // namespace corvane::app
