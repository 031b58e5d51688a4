#include "Library/IdentifiedList.hpp"

#include "Library/ListElements.hpp"

namespace corvane::app {

IdentifiedList::IdentifiedList(QWidget* parent) : QListView(parent), elements_(new ListElements(*this)) {
    setFocusPolicy(Qt::NoFocus);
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

IdentifiedList::Reading IdentifiedList::readingOf(const QModelIndex& index) const {
    Reading r;
    if (!index.isValid()) {
        return r;
    }
    if (read_) {
        r = read_(index, visualRect(index));
    }
    if (r.name.isEmpty()) {
        r.name = index.data(Qt::AccessibleTextRole).toString();
    }
    return r;
}

} // namespace corvane::app
