#pragma once

#include "Session/AppSession.hpp"

namespace corvane::app {

// Hands a plain key the menus caught to the text field being edited, when there is one.
struct TextFieldKeys {
    using Key = AppSession::TextKey;
    // An editable QLineEdit, QTextEdit or QPlainTextEdit with the keyboard focus of the active window
    // moves its caret one character (left, right) or types one blank over its selection (space).
    // True when it did; false, changing nothing, without such a field. The session's textFieldKeys.
    static bool forward(Key key);
};

} // namespace corvane::app
