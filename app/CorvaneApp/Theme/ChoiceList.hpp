#pragma once

class QComboBox;

namespace corvane::app {

// A pop-up choice as a screen reader works it, on a platform whose combo box shows it no value and no
// selection:
// - an item picked through the bus in the closed list (which selects it there and moves no current
//   index) is taken as the click on it would be: the current item moves and `activated` is emitted;
// - the current item's words are its Description, which Orca says after the label;
// - a pick is told as a notification of the new item, as the value's change is heard nowhere else.
// The views follow `activated` only, so a refill from the session writes nothing.
void followsPicks(QComboBox* combo);
// The Description made current again where the view moved the current item with its signals
// blocked (a refill from the session).
void describeCurrent(QComboBox* combo);

} // namespace corvane::app
