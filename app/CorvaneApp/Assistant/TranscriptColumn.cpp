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

void TranscriptColumn::addLayout(QLayout* layout) {
    addChildLayout(layout);
    addItem(layout);
}

void TranscriptColumn::setRowGap(int gap) {
    gap_ = gap;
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

namespace {

// A row's minimum width from its widget's own hints, as the layout item would give it, without
// the item's size hint: for wrapped words that hint costs several layouts.
int minimumWidth(const QLayoutItem* item) {
    const QWidget* w = item->widget();
    const QSizePolicy::Policy policy = w ? w->sizePolicy().horizontalPolicy() : QSizePolicy::Fixed;
    if (policy == QSizePolicy::Ignored || !(policy & QSizePolicy::ShrinkFlag)) {
        return item->minimumSize().width();
    }
    const int width = w->minimumWidth() > 0 ? w->minimumWidth() : w->minimumSizeHint().width();
    return std::min(width, w->maximumWidth());
}

// Places a row; one that may grow both ways takes the place as it is, bounded by its maximum
// (the layout item would first ask for its size hint).
void place(QLayoutItem* item, const QRect& rect) {
    QWidget* w = item->widget();
    const QSizePolicy p = w ? w->sizePolicy() : QSizePolicy();
    if (!w || item->alignment() || !(p.horizontalPolicy() & QSizePolicy::GrowFlag) ||
        !(p.verticalPolicy() & QSizePolicy::GrowFlag) || p.horizontalPolicy() == QSizePolicy::Ignored ||
        p.verticalPolicy() == QSizePolicy::Ignored) {
        item->setGeometry(rect);
        return;
    }
    w->setGeometry(QRect(rect.topLeft(), rect.size().boundedTo(w->maximumSize())));
}

} // namespace

// As wide as its widget is now: Qt measures a layout's height at the width of its size hint, and
// the rows are measured at the width they will get rather than at the narrowest.
QSize TranscriptColumn::sizeHint() const {
    const int width = std::max(minimumSize().width(), parentWidget() ? parentWidget()->width() : 0);
    return {width, heightForWidth(width)};
}

// As narrow as the widest row allows; the height follows the width.
QSize TranscriptColumn::minimumSize() const {
    if (minimum_) {
        return *minimum_;
    }
    const QMargins m = contentsMargins();
    int width = 0;
    for (const QLayoutItem* item : items_) {
        if (!item->isEmpty()) {
            width = std::max(width, minimumWidth(item));
        }
    }
    minimum_ = QSize(width + m.left() + m.right(), m.top() + m.bottom());
    return *minimum_;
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
    bool first = true;
    for (const QLayoutItem* item : items_) {
        if (!item->isEmpty()) {
            height += rowHeight(item, inner) + (first ? 0 : gap_);
            first = false;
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
        place(item, QRect(area.left(), y, area.width(), height));
        y += height + gap_;
    }
}

void TranscriptColumn::invalidate() {
    known_.fill(Known{});
    minimum_.reset();
    QLayout::invalidate();
}

} // namespace corvane::app
