/*
 * Finds the focused widget of the active window and applies one key to it through the editor's own
 * cursor and insert calls. The result tells the caller whether the key was used up.
 */
#include "Shell/TextFieldKeys.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>
#include <QWidget>

namespace corvane::app {

namespace {

// A template because QTextEdit and QPlainTextEdit offer the same cursor calls but share no base
// class that declares them.
template <class Edit> bool forwardToDocument(Edit* edit, TextFieldKeys::Key key) {
    if (!edit || edit->isReadOnly()) {
        return false;
    }
    switch (key) {
    case TextFieldKeys::Key::left:
        edit->moveCursor(QTextCursor::PreviousCharacter);
        break;
    case TextFieldKeys::Key::right:
        edit->moveCursor(QTextCursor::NextCharacter);
        break;
    case TextFieldKeys::Key::space:
        // textCursor() returns a copy, yet inserting through it edits the document itself and
        // replaces the selection.
        edit->textCursor().insertText(QStringLiteral(" "));
        break;
    }
    return true;
}

} // namespace

bool TextFieldKeys::forward(Key key) {
    QWidget* window = QApplication::activeWindow();
    if (!window) {
        return false;
    }
    QWidget* focus = window->focusWidget();
    if (!focus) {
        return false;
    }
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        if (line->isReadOnly()) {
            return false;
        }
        switch (key) {
        case Key::left:
            // false moves the caret without extending a selection.
            line->cursorBackward(false);
            break;
        case Key::right:
            line->cursorForward(false);
            break;
        case Key::space:
            line->insert(QStringLiteral(" "));
            break;
        }
        return true;
    }
    if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        return forwardToDocument(text, key);
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        return forwardToDocument(plain, key);
    }
    return false;
}

} // namespace corvane::app
