/*
 * Keystrokes, focus changes and hiding go into a draft model, and apply() carries out what the
 * model answers. Typing runs from the widget to the model; in apply() the text runs the other way,
 * from the draft to the widget. The owner's commit and revert callbacks are called from apply()
 * alone.
 */
#include "Radio/Inspector/BookmarkField.hpp"

#include "Theme/FieldLine.hpp"
#include "Theme/Theme.hpp"
#include "Theme/TuningKeyGuard.hpp"

#include <QFocusEvent>
#include <QKeyEvent>

namespace corvane::app {

BookmarkField::BookmarkField(const std::string& saved, const QString& placeholder, const QString& identifier,
                             Commit commit, Revert revert, QWidget* parent)
    : QLineEdit(QString::fromStdString(saved), parent), model_(saved), commit_(std::move(commit)),
      revert_(std::move(revert)) {
    setObjectName(identifier);
    setFrame(false);
    fieldPlaceholder(this, placeholder, Theme::Font::value());
    onTextLine(this, Theme::Font::value(), 13);
    setAccessibleName(placeholder);
    QPalette p = palette();
    p.setColor(QPalette::Text, Theme::ink());
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    new TuningKeyGuard(this, false);
    // textEdited comes from the user's edits and not from setText(), so the text apply() writes
    // does not come back as typing.
    QObject::connect(this, &QLineEdit::textEdited, this,
                     [this](const QString& text) { model_.type(text.toStdString()); });
}

void BookmarkField::setSaved(const std::string& saved) {
    apply(model_.savedChanged(saved));
}

void BookmarkField::apply(const DraftField::Effect& effect) {
    const QString draft = QString::fromStdString(model_.draft());
    // setText() moves the cursor to the end and drops the selection and undo history, so an equal
    // text is left alone.
    if (text() != draft) {
        setText(draft);
    }
    if (effect.reverted && revert_) {
        revert_();
    }
    if (effect.commit && commit_) {
        commit_(*effect.commit);
    }
}

void BookmarkField::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        apply(model_.submit());
        return;
    case Qt::Key_Escape:
        // Cancelled before the focus goes: clearFocus() leads to focusOutEvent() and leave(),
        // which would otherwise meet the typed draft.
        apply(model_.cancel());
        clearFocus();
        return;
    default:
        QLineEdit::keyPressEvent(e);
    }
}

void BookmarkField::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    model_.focus();
}

void BookmarkField::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // Another window or a pop-up taking the keys is no leave: the edit goes on when they come back.
    if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason) {
        apply(model_.leave());
    }
}

void BookmarkField::hideEvent(QHideEvent* e) {
    QLineEdit::hideEvent(e);
    // A spontaneous hide comes from the window system, such as a minimised window, and the edit
    // stays open through it.
    if (!e->spontaneous()) {
        apply(model_.leave());
    }
}

} // namespace corvane::app
