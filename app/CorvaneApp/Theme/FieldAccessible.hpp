#pragma once

#include <QAccessible>
#include <QString>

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

// A text a person reads but does not edit or select through its interface, such as a picker's
// current entry: all of it in one attribute run, no selection, the caret at its start unless the
// text says where it stands.
class ReadOnlyText : public QAccessibleTextInterface {
public:
    virtual QString words() const = 0;

    QString text(int start, int end) const override { return words().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(words().size()); }
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        wholeAttributeRun(characterCount(), start, end);
        return {};
    }
};

// Whether the field hides what is typed in it.
bool hidesItsText(const QLineEdit* field);

} // namespace corvane::app
