#include "Theme/PickerAccessible.hpp"

#include "Theme/FieldAccessible.hpp"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace corvane::app {

namespace {

class PickerAccessible : public QAccessibleWidget, public ReadOnlyText {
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
        // With no entry yet, its own name or its label's, as Qt's own falls back to.
        if ((t == QAccessible::Name || t == QAccessible::Value) && !combo()->currentText().isEmpty()) {
            return combo()->currentText();
        }
        // Orca says the value, then the Description: a Description that is the current entry again
        // (Qt's combo box has no value, so one says it there) is heard twice.
        const QString said = QAccessibleWidget::text(t);
        return t == QAccessible::Description && said == combo()->currentText() ? QString() : said;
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

    // The text: the current entry, read only.
    using ReadOnlyText::text;
    QString words() const override { return combo()->currentText(); }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

} // namespace

QAccessibleInterface* pickerAccessible(QComboBox* combo) {
    return new PickerAccessible(combo);
}

bool isPickerAccessible(const QAccessibleInterface* iface) {
    return dynamic_cast<const PickerAccessible*>(iface) != nullptr;
}

} // namespace corvane::app
