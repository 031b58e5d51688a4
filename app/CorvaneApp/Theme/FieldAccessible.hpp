#pragma once

class QAccessibleInterface;
class QLineEdit;

namespace corvane::app {

// Every line edit's interface, Qt's own dialogs' too (the layer's factory makes it):
// - its text reads in one attribute run, as wholeAttributeRun gives, so a screen reader that reads
//   run by run hears all of it;
// - a field that hides what is typed (Password, PasswordEchoOnEdit, NoEcho) offers no text interface,
//   so the bridge drops the insert, remove and update events Qt fills with the real text, and its
//   Value is a star a character, as Qt masks it: its length, nothing of what was typed.
QAccessibleInterface* fieldAccessible(QLineEdit* field);
bool isFieldAccessible(const QAccessibleInterface* iface);

// The one attribute run of a text without attributes: all of it. Orca reads a text run by run, and
// an empty run (Qt's answer) loses its last character.
void wholeAttributeRun(int characterCount, int* start, int* end);

// Whether the field hides what is typed in it.
bool hidesItsText(const QLineEdit* field);

} // namespace corvane::app
