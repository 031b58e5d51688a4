/*
 * Keeps a column of key rows in step with the key list and steers the keyboard focus as rows come
 * and go. setRows reuses, adds and drops rows. When a row that holds the focus goes, heir picks
 * the control that takes over; handOn asks it the same earlier, as a removal is confirmed. After a
 * key is added, landed notes it, and focusLanded moves the focus once the row shows that key, at
 * once or after a later setRows.
 */
#include "Assistant/KeysGroup.hpp"

#include "Assistant/AddKeyForm.hpp"
#include "Assistant/KeyRowView.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Rule.hpp"
#include "Theme/SectionHeader.hpp"
#include "Theme/Theme.hpp"

#include <QApplication>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace corvane::app {

KeysGroup::KeysGroup(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session), form_(new AddKeyForm(session, this)) {
    setObjectName(QStringLiteral("settings.ai.keys"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new SectionHeader(QStringLiteral("Keys"), this));
    rows_ = new QVBoxLayout();
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(10);
    column->addLayout(rows_);
    column->addWidget(form_);
    form_->onLanded(
        [this](const std::string& provider, const std::string& masked) { landed(provider, masked); });
}

void KeysGroup::setRows(const std::vector<KeyRow>& rows) {
    std::vector<std::string> order;
    // Rows move from shown_ to kept as the list names them, so whatever is left in shown_ after
    // the loop has to go.
    std::map<std::string, Shown> kept;
    for (const KeyRow& row : rows) {
        // For a provider listed twice the first row wins, and the second is ignored.
        if (kept.contains(row.provider)) {
            continue;
        }
        order.push_back(row.provider);
        if (auto it = shown_.find(row.provider); it != shown_.end()) {
            it->second.view->setRow(row);
            kept.emplace(row.provider, it->second);
            shown_.erase(it);
        } else {
            auto* rule = new Rule(Qt::Horizontal, Theme::hairline(), this);
            decorative(rule);
            auto* view = new KeyRowView(session_, row, this);
            view->onRemoving([this](KeyRowView* going) { handOn(going); });
            kept.emplace(row.provider, Shown{view, rule});
        }
    }
    // A row that goes with the focus in it (its key removed) hands it to the row that takes its place,
    // else the one before it, else the form: never to the window.
    QWidget* focused = QApplication::focusWidget();
    // heir reads the old shown_ and order_, so both are replaced only after this loop. The focus
    // moves before the delete, while the old view can still be asked which button held it.
    for (auto& [provider, gone] : shown_) {
        if (focused != nullptr && gone.view->isAncestorOf(focused)) {
            heir(provider, kept, focused)->setFocus(Qt::OtherFocusReason);
        }
        delete gone.view;
        delete gone.rule;
    }
    shown_ = std::move(kept);
    // With the order unchanged the layout is left alone. Otherwise it is emptied and refilled:
    // deleting a layout item does not delete its widget, so the views and their state live on.
    if (order != order_) {
        while (QLayoutItem* item = rows_->takeAt(0)) {
            delete item;
        }
        for (const std::string& provider : order) {
            rows_->addWidget(shown_.at(provider).view);
            rows_->addWidget(shown_.at(provider).rule);
        }
        order_ = std::move(order);
    }
    focusLanded();
}

void KeysGroup::handOn(KeyRowView* going) {
    // The window's own focus: the question's window holds the application's.
    const QWidget* focused = window()->focusWidget();
    if (focused == nullptr || !going->isAncestorOf(focused)) {
        return;
    }
    // Works on a copy, because the row itself stays in shown_ and may be shown again if the
    // removal fails.
    std::map<std::string, Shown> staying = shown_;
    staying.erase(going->row().provider);
    heir(going->row().provider, staying, focused)->setFocus(Qt::OtherFocusReason);
}

void KeysGroup::landed(const std::string& provider, const std::string& masked) {
    landed_ = provider;
    landedKey_ = masked;
    focusLanded();
}

void KeysGroup::focusLanded() {
    if (landed_.empty()) {
        return;
    }
    const QWidget* focused = window()->focusWidget();
    // A window with no focus widget does not count as having moved on; only a focus outside the
    // form ends the wait.
    if (focused != nullptr && !form_->isAncestorOf(focused)) {
        landed_.clear(); // the person went on elsewhere
        return;
    }
    // A row of the provider may still show the key Add replaces: its words would name that one.
    if (KeyRowView* added = row(landed_); added != nullptr && added->row().maskedKey == landedKey_) {
        landed_.clear();
        added->firstStop()->setFocus(Qt::OtherFocusReason);
    }
}

// Searches the old order forward from the row that goes, then backward, then falls back to the
// form. With a, b, c and b going, c is tried first and then a; a row missing from kept is passed
// over. The provider in gone must still be in shown_, or at() throws.
QWidget* KeysGroup::heir(const std::string& gone, const std::map<std::string, Shown>& kept,
                         const QWidget* focused) const {
    const KeyRowView& row = *shown_.at(gone).view;
    const auto at = std::find(order_.begin(), order_.end(), gone);
    const auto keptRow = [&](auto from, auto to) -> QWidget* {
        for (auto i = from; i != to; ++i) {
            if (const auto k = kept.find(*i); k != kept.end()) {
                return k->second.view->sameStopAs(row, focused);
            }
        }
        return nullptr;
    };
    if (at != order_.end()) {
        if (QWidget* after = keptRow(std::next(at), order_.end())) {
            return after;
        }
        // A reverse iterator made from a position refers to the element before it, so this walk
        // starts at the direct predecessor.
        if (QWidget* before = keptRow(std::make_reverse_iterator(at), order_.rend())) {
            return before;
        }
    }
    return form_->firstStop();
}

KeyRowView* KeysGroup::row(const std::string& provider) const {
    auto it = shown_.find(provider);
    return it == shown_.end() ? nullptr : it->second.view;
}

} // namespace corvane::app
