#include "Assistant/PickerAccessible.hpp"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QVariant>

namespace corvane::app {

namespace {

constexpr const char* withTextProperty = "corvanePickerWithText";

class PickerAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PickerAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    // Its one child is the list it pops up, as with Qt's own.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == combo()->view() ? 0 : -1;
    }
    // Named by its current entry, as on Linux Qt's own is; labelled by its label's buddy.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name || t == QAccessible::Value) {
            return combo()->currentText();
        }
        // Orca says the value, then the Description: a Description that is the current entry again
        // (Qt's combo box has no value, so one says it there) is heard twice.
        const QString words = QAccessibleWidget::text(t);
        return t == QAccessible::Description && words == combo()->currentText() ? QString() : words;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& name) override {
        if (name != showMenuAction() && name != pressAction()) {
            return;
        }
        if (combo()->view()->isVisible()) {
            combo()->hidePopup();
        } else {
            combo()->showPopup();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // The text: the current entry, read only, one run with no attributes.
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
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
    QString words() const { return combo()->currentText(); }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className != QLatin1String("QComboBox") || !object->property(withTextProperty).toBool()) {
        return nullptr;
    }
    return new PickerAccessible(static_cast<QComboBox*>(object));
}

} // namespace

void pickerWithText(QComboBox* combo) {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    combo->setProperty(withTextProperty, true);
    // One asked for before: dropped, so the next ask builds this one.
    if (QAccessibleInterface* built = QAccessible::queryAccessibleInterface(combo);
        built != nullptr && dynamic_cast<PickerAccessible*>(built) == nullptr) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(built));
    }
}

} // namespace corvane::app
