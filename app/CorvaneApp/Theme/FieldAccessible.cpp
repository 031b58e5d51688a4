/*
 * Gives a line edit an accessibility interface that reads and changes the field directly, keeping
 * no copy of its text. One object serves as the widget, text and editable text interfaces, and
 * interface_cast decides which of them a client gets. The echo mode governs both that choice and
 * what Value returns, and is asked anew each time, so a change of mode counts from the next query.
 */
#include "Theme/FieldAccessible.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>

#include <algorithm>

namespace corvane::app {

namespace {

// A star a character, as Qt's own interface masks it.
constexpr QChar masked(u'*');

class FieldAccessible : public QAccessibleWidget,
                        public QAccessibleTextInterface,
                        public QAccessibleEditableTextInterface {
public:
    explicit FieldAccessible(QLineEdit* field) : QAccessibleWidget(field, QAccessible::EditableText) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (field()->isReadOnly()) {
            s.readOnly = true;
        } else {
            s.editable = true;
        }
        // Hidden and selectable exclude each other here, in step with interface_cast, which offers
        // no text interface to select through while the text is hidden.
        s.passwordEdit = hidesItsText(field());
        s.selectableText = !s.passwordEdit;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            // NoEcho shows not even the length on screen, so Value stays empty; in Password mode a
            // text of three characters gives three stars.
            if (field()->echoMode() == QLineEdit::NoEcho) {
                return {};
            }
            return hidesItsText(field()) ? QString(field()->text().size(), masked) : field()->text();
        }
        QString s = QAccessibleWidget::text(t);
        // The placeholder serves only when the widget has no description of its own.
        if (s.isEmpty() && t == QAccessible::Description) {
            s = field()->placeholderText();
        }
        return s;
    }
    void setText(QAccessible::Text t, const QString& text) override {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
        } else if (!field()->isReadOnly()) {
            field()->setText(text);
        }
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // A hidden text has none: what reads or tells it would read it aloud.
        if (hidesItsText(field())) {
            return QAccessibleWidget::interface_cast(type);
        }
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        // A read-only field still offers its text for reading, but not the interface that changes
        // it.
        if (type == QAccessible::EditableTextInterface && !field()->isReadOnly()) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // The text interface, over the field's text.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // A line edit has at most one selection, so index 0 is the only one with a range; any
        // other reports 0 to 0.
        if (index == 0 && field()->hasSelectedText()) {
            *start = field()->selectionStart();
            *end = *start + static_cast<int>(field()->selectedText().size());
        }
    }
    int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) {
            field()->deselect();
        }
    }
    // The interface passes an end that is not included, the field wants a length: 2 to 5 becomes
    // start 2, length 3.
    void setSelection(int, int start, int end) override { field()->setSelection(start, end - start); }
    int cursorPosition() const override { return field()->cursorPosition(); }
    void setCursorPosition(int position) override { field()->setCursorPosition(position); }
    QString text(int start, int end) const override {
        return start > end ? QString() : field()->text().mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(field()->text().size()); }
    QRect characterRect(int offset) const override {
        // Measured on the displayed text, which is what the field lays out, rather than on the
        // stored one.
        const QString all = field()->displayText();
        if (offset < 0 || offset >= all.size()) {
            return {};
        }
        // Where the field's own layout puts it, unscrolled: close enough for a review cursor.
        const QFontMetrics fm(field()->font());
        const QRect inside = field()->contentsRect().marginsRemoved(field()->textMargins());
        const QRect r(inside.left() + 2 + fm.horizontalAdvance(all.left(offset)),
                      inside.top() + (inside.height() - fm.height()) / 2,
                      fm.horizontalAdvance(all.mid(offset, 1)), fm.height());
        // Clients expect screen coordinates, so only the corner is mapped; offsetAtPoint goes the
        // opposite way.
        return QRect(field()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return field()->cursorPositionAt(field()->mapFromGlobal(point));
    }
    void scrollToSubstring(int start, int end) override {
        // The field scrolls to keep its cursor in view. Going to the end first and the start last
        // leaves the start visible when the range is wider than the field, and the cursor standing
        // there.
        field()->setCursorPosition(end);
        field()->setCursorPosition(start);
    }
    QString attributes(int, int* start, int* end) const override {
        wholeAttributeRun(characterCount(), start, end);
        return {};
    }

    // The editable text interface, as typing would change it.
    void deleteText(int start, int end) override {
        field()->setText(field()->text().remove(start, end - start));
    }
    void insertText(int offset, const QString& text) override {
        field()->setText(field()->text().insert(offset, text));
        // setText leaves the cursor at the end of the whole text, so it is put back just behind
        // the insertion: two characters inserted at 3 leave it at 5.
        field()->setCursorPosition(offset + static_cast<int>(text.size()));
    }
    void replaceText(int start, int end, const QString& text) override {
        field()->setText(field()->text().replace(start, end - start, text));
    }

private:
    // The cast needs no check because the constructor accepts nothing but a QLineEdit.
    QLineEdit* field() const { return static_cast<QLineEdit*>(widget()); }
};

} // namespace

QAccessibleInterface* fieldAccessible(QLineEdit* field) {
    return new FieldAccessible(field);
}

// The class is local to this source, so other code has to ask here; a null interface gives false.
bool isFieldAccessible(const QAccessibleInterface* iface) {
    return dynamic_cast<const FieldAccessible*>(iface) != nullptr;
}

// A negative count is raised to 0, so the run never ends before it starts.
void wholeAttributeRun(int characterCount, int* start, int* end) {
    *start = 0;
    *end = std::max(characterCount, 0);
}

bool hidesItsText(const QLineEdit* field) {
    // Anything but Normal counts as hiding, so PasswordEchoOnEdit does too, even while it shows
    // the characters being typed.
    return field->echoMode() != QLineEdit::Normal;
}

} // namespace corvane::app
