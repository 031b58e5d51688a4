#pragma once

class QAccessibleInterface;
class QComboBox;

namespace corvane::app {

// Every pop-up picker's interface (the layer's factory makes it for each combo box that is not
// editable): Qt's own combo box has no text, and the platform's bridge has no selection to read it
// from, so Orca finds no value for it and speaks nothing in its place (it logs "bad content"). This
// one holds its current entry as its text, in one run, with Qt's combo box's name, child list and
// actions, and no Description that says it again. An editable combo box keeps Qt's own: its line
// edit is a text field already (FieldAccessible.hpp).
QAccessibleInterface* pickerAccessible(QComboBox* combo);
bool isPickerAccessible(const QAccessibleInterface* iface);

} // namespace corvane::app
