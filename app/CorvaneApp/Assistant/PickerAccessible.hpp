#pragma once

class QComboBox;

namespace corvane::app {

// A pop-up picker whose current entry a screen reader reads as its value. Qt's own combo box has no
// text, and the platform's bridge has no selection to read it from, so Orca finds no value for it and
// speaks nothing in its place (it logs "bad content"); this one holds its current entry as its text,
// in one run, with Qt's combo box's name, child list and actions, and no Description that says it
// again. Call it before anything asks for
// the combo box's accessible interface.
void pickerWithText(QComboBox* combo);

} // namespace corvane::app
