#include "Assistant/TranscriptColumn.hpp"

#include <QWidget>

#include <algorithm>

namespace corvane::app {

TranscriptColumn::TranscriptColumn(QWidget* parent) : QLayout(parent) {}

TranscriptColumn::~TranscriptColumn() {
    qDeleteAll(items_);
}

void TranscriptColumn::insertWidget(int index, QWidget* widget) {
    addChildWidget(widget);
    // The item that keeps its widget's heights until the widget asks to be laid out again.
    items_.insert(std::clamp<qsizetype>(index, 0, items_.size()), new QWidgetItemV2(widget));
    invalidate();
}

void TranscriptColumn::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

int TranscriptColumn::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* TranscriptColumn::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* TranscriptColumn::takeAt(int index) {
    if (index < 0 || index >= items_.size()) {
        return nullptr;
    }
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

int TranscriptColumn::rowHeight(const QLayoutItem* item, int width) {
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

QSize TranscriptColumn::sizeHint() const {
    const QMargins m = contentsMargins();
    int width = 0;
    for (const QLayoutItem* item : items_) {
        if (!item->isEmpty()) {
            width = std::max(width, item->sizeHint().width());
        }
    }
    const int outer = width + m.left() + m.right();
    return {outer, heightForWidth(geometry().isValid() ? geometry().width() : outer)};
}

// As narrow as the widest row allows; the height follows the width.
QSize TranscriptColumn::minimumSize() const {
    const QMargins m = contentsMargins();
    int width = 0;
    for (const QLayoutItem* item : items_) {
        if (!item->isEmpty()) {
            width = std::max(width, item->minimumSize().width());
        }
    }
    return {width + m.left() + m.right(), m.top() + m.bottom()};
}

Qt::Orientations TranscriptColumn::expandingDirections() const {
    return {};
}

bool TranscriptColumn::hasHeightForWidth() const {
    return true;
}

int TranscriptColumn::heightForWidth(int width) const {
    for (const Known& k : known_) {
        if (k.width == width) {
            return k.height;
        }
    }
    const QMargins m = contentsMargins();
    const int inner = std::max(0, width - m.left() - m.right());
    int height = m.top() + m.bottom();
    for (const QLayoutItem* item : items_) {
        if (!item->isEmpty()) {
            height += rowHeight(item, inner);
        }
    }
    known_[next_] = {width, height};
    next_ = (next_ + 1) % known_.size();
    return height;
}

void TranscriptColumn::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = contentsRect();
    int y = area.top();
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) {
            continue;
        }
        const int height = rowHeight(item, area.width());
        item->setGeometry(QRect(area.left(), y, area.width(), height));
        y += height;
    }
}

void TranscriptColumn::invalidate() {
    known_.fill(Known{});
    QLayout::invalidate();
}

} // namespace corvane::app
