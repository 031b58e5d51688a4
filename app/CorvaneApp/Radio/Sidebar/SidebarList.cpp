#include "Radio/Sidebar/SidebarList.hpp"

#include "Theme/NameField.hpp"
#include "Theme/Theme.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace corvane::app {

namespace {
// Below the last line.
constexpr int listTail = 12;
} // namespace

SidebarList::SidebarList(SidebarRow::Hooks hooks, QWidget* parent) : QAbstractScrollArea(parent), hooks_(std::move(hooks)) {
    setFrameShape(QFrame::NoFrame);
    // A click on a row leaves the focus where it is: an open name field stays open.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Window, Theme::panel());
    viewport()->setPalette(p);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(20);
}

std::string SidebarList::keyOf(size_t index) const {
    const auto& l = lines_[index];
    return l.id.empty() ? "#" + std::to_string(index) + "." + std::to_string(static_cast<int>(l.kind)) : l.id;
}

void SidebarList::setLines(std::vector<SidebarLine> lines) {
    lines_ = std::move(lines);
    measuredWidth_ = -1;
    measure();
    place();
}

void SidebarList::measure() {
    const int width = viewport()->width();
    if (width == measuredWidth_) {
        return;
    }
    measuredWidth_ = width;
    offsets_.assign(lines_.size() + 1, 0);
    for (size_t i = 0; i < lines_.size(); ++i) {
        offsets_[i + 1] = offsets_[i] + SidebarRow::heightFor(lines_[i], width);
    }
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, offsets_.back() + listTail - viewport()->height()));
}

void SidebarList::place() {
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    const auto first = std::upper_bound(offsets_.begin(), offsets_.end() - 1, top) - offsets_.begin() - 1;
    // The line the focus is on, by its key and what it acts on: a rename that ends gives its line
    // a new key, and the focus goes back to that line's row.
    QWidget* focus = QApplication::focusWidget();
    std::string focusKey;
    std::string focusBookmark;
    QPointer<QWidget> from;
    for (const auto& [key, row] : placed_) {
        if (focus != nullptr && (row == focus || row->isAncestorOf(focus))) {
            focusKey = key;
            focusBookmark = row->line().bookmark ? row->line().bookmark->ID : std::string();
            if (row->nameField() != nullptr && row->nameField() == focus) {
                from = row->renameFrom();
            }
        }
    }
    // A row the rename came from is found again by its line: the pool may give it another.
    std::string fromKey;
    for (const auto& [key, row] : placed_) {
        if (from != nullptr && row == from.data()) {
            fromKey = key;
        }
    }
    std::map<std::string, SidebarRow*> keep;
    std::vector<std::pair<size_t, SidebarRow*>> placing;
    std::vector<size_t> fresh;
    for (size_t i = static_cast<size_t>(std::max<ptrdiff_t>(first, 0)); i < lines_.size() && offsets_[i] < bottom; ++i) {
        if (auto it = placed_.find(keyOf(i)); it != placed_.end()) {
            placing.emplace_back(i, it->second);
            placed_.erase(it);
        } else {
            fresh.push_back(i);
        }
    }
    std::vector<SidebarRow*> leaving;
    for (auto& [key, row] : placed_) {
        // A row whose name is being edited stays shown at its place outside the view, clipped, while
        // the line still asks for it: hiding it would end the edit and drop what was typed.
        const auto editing = std::find_if(lines_.begin(), lines_.end(),
                                          [&](const SidebarLine& l) { return l.id == key && l.editing; });
        if (row->nameField() && editing != lines_.end()) {
            placing.emplace_back(static_cast<size_t>(editing - lines_.begin()), row);
            continue;
        }
        leaving.push_back(row);
    }
    // A new line takes a row leaving the view before a hidden one: one that already says its words,
    // else one of its kind, else any. Each hide and show, rename and new Description is an event, and
    // a filter typed a key at a time would send them for every row in view with each key.
    const auto take = [&](const SidebarLine& line) -> SidebarRow* {
        const QString words = SidebarRow::wordsOf(line);
        auto it = std::find_if(leaving.begin(), leaving.end(),
                               [&](const SidebarRow* r) { return SidebarRow::wordsOf(r->line()) == words; });
        if (it == leaving.end()) {
            it = std::find_if(leaving.begin(), leaving.end(),
                              [&](const SidebarRow* r) { return r->line().kind == line.kind; });
        }
        if (it == leaving.end() && !leaving.empty()) {
            it = leaving.begin();
        }
        if (it != leaving.end()) {
            SidebarRow* row = *it;
            leaving.erase(it);
            return row;
        }
        if (!pool_.empty()) {
            SidebarRow* row = pool_.back();
            pool_.pop_back();
            return row;
        }
        auto* row = new SidebarRow(hooks_, viewport());
        row->installEventFilter(this);
        return row;
    };
    for (const size_t i : fresh) {
        placing.emplace_back(i, take(lines_[i]));
    }
    for (const auto& [i, row] : placing) {
        row->setLine(lines_[i]);
        row->setGeometry(0, offsets_[i] - top, viewport()->width(), offsets_[i + 1] - offsets_[i]);
        row->show();
        keep[keyOf(i)] = row;
    }
    for (SidebarRow* row : leaving) {
        row->hide();
        pool_.push_back(row);
    }
    placed_ = std::move(keep);
    followTabOrder();
    if (!focusKey.empty()) {
        keepFocusOn(focusKey, focusBookmark, from, fromKey);
    }
}

void SidebarList::keepFocusOn(const std::string& key, const std::string& bookmarkID, QWidget* from,
                              const std::string& fromKey) {
    SidebarRow* target = nullptr;
    if (const auto it = placed_.find(key); it != placed_.end()) {
        target = it->second;
    } else if (!bookmarkID.empty()) {
        for (const auto& [k, row] : placed_) {
            if (row->line().bookmark && row->line().bookmark->ID == bookmarkID) {
                target = row;
            }
        }
    }
    QWidget* now = QApplication::focusWidget();
    // The row's own button (a band's Close, a bookmark's Add) keeps it while it shows.
    if (target != nullptr && now != nullptr &&
        (now == target->chevronButton() || now == target->addButton()) && now->isVisible() && now->isEnabled()) {
        return;
    }
    // The row's own name field keeps it while the rename lasts; once it ends the row takes it back.
    const bool inField = target != nullptr && target->nameField() != nullptr && target->isAncestorOf(now);
    if (!inField && !fromKey.empty()) {
        const auto it = placed_.find(fromKey);
        from = it == placed_.end() ? nullptr : it->second;
    }
    // A rename that ended hands the focus back to where the person was when it opened.
    if (!inField && from != nullptr && from != target && from->isVisible() && from->isEnabled() &&
        from->focusPolicy() != Qt::NoFocus && from->window() == window()) {
        if (now != from) {
            from->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    if (target != nullptr && target->isVisible() && now != target && !inField &&
        target->focusPolicy() != Qt::NoFocus) {
        target->setFocus(Qt::OtherFocusReason);
    }
}

void SidebarList::followTabOrder() {
    // Rows come from the pool in any order: Tab takes them as they lie, each row before its button.
    QWidget* before = tabAfter_;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const auto it = placed_.find(keyOf(i));
        if (it == placed_.end() || it->second->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        SidebarRow* row = it->second;
        if (before != nullptr) {
            QWidget::setTabOrder(before, row);
        }
        before = row;
        for (QAbstractButton* b : {row->chevronButton(), row->addButton()}) {
            if (!b->isHidden()) {
                QWidget::setTabOrder(before, b);
                before = b;
            }
        }
    }
}

bool SidebarList::stepFocus(const SidebarRow* from, int by) {
    ptrdiff_t at = -1;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (!lines_[i].id.empty() && lines_[i].id == from->line().id) {
            at = static_cast<ptrdiff_t>(i);
            break;
        }
    }
    if (at < 0) {
        return false;
    }
    // The next line that acts, past the headings and notes between.
    for (ptrdiff_t i = at + by; i >= 0 && i < static_cast<ptrdiff_t>(lines_.size()); i += by) {
        const std::string& id = lines_[static_cast<size_t>(i)].id;
        if (!id.empty() && reveal(id)) {
            if (SidebarRow* next = row(id)) {
                next->setFocus(by > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            }
            return true;
        }
    }
    return true;
}

bool SidebarList::eventFilter(QObject* watched, QEvent* e) {
    const auto* row = dynamic_cast<SidebarRow*>(watched);
    if (row == nullptr || (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride)) {
        return QAbstractScrollArea::eventFilter(watched, e);
    }
    const auto* key = static_cast<QKeyEvent*>(e);
    const int by = key->key() == Qt::Key_Down ? 1 : key->key() == Qt::Key_Up ? -1 : 0;
    if (by == 0 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return QAbstractScrollArea::eventFilter(watched, e);
    }
    if (row->nameField() != nullptr && row->nameField()->hasFocus()) {
        // The row's name field keeps its keys: the edit and what was typed stay.
        e->accept();
        return true;
    }
    // ↑ and ↓ move along the rows as in a list, before any window shortcut on them.
    e->accept();
    if (e->type() == QEvent::KeyPress) {
        stepFocus(row, by);
    }
    return true;
}

void SidebarList::setTabAfter(QWidget* before) {
    tabAfter_ = before;
    followTabOrder();
}

SidebarRow* SidebarList::row(const std::string& id) const {
    const auto it = placed_.find(id);
    return it == placed_.end() || !it->second->isVisible() ? nullptr : it->second;
}

bool SidebarList::reveal(const std::string& id) {
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].id == id) {
            const int top = verticalScrollBar()->value();
            if (offsets_[i] < top) {
                verticalScrollBar()->setValue(offsets_[i]);
            } else if (offsets_[i + 1] > top + viewport()->height()) {
                verticalScrollBar()->setValue(offsets_[i + 1] - viewport()->height());
            }
            place();
            return true;
        }
    }
    return false;
}

void SidebarList::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    measure();
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, contentHeight() + listTail - viewport()->height()));
    place();
}

void SidebarList::scrollContentsBy(int, int) {
    place();
}

} // namespace corvane::app
