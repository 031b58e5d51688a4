#include "Assistant/SettingsField.hpp"

#include "Theme/AccessibilityTree.hpp"
#include "Theme/ChoiceList.hpp"
#include "Theme/FieldLine.hpp"
#include "Theme/Theme.hpp"

namespace corvane::app {

namespace {

QString css(const QColor& c) {
    return c.name(QColor::HexRgb);
}

} // namespace

SettingsField::SettingsField(const QString& identifier, const QString& placeholder, QWidget* parent)
    : QLineEdit(parent) {
    setObjectName(identifier);
    setAccessibleName(placeholder);
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // 15 for the text line, 4 above and below, 1 of stroke each side.
    onTextLine(this, Theme::Font::label(), 15 + 8 + 2);
    setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 5px;"
                       " padding: 0px 6px; }"
                       "QLineEdit:focus { border-color: %4; }")
            .arg(css(Theme::raised()), css(Theme::ink()), css(Theme::border()), css(Theme::borderFocus())));
    fieldPlaceholder(this, placeholder, Theme::Font::label());
}

SettingsPicker::SettingsPicker(const QString& identifier, QWidget* parent) : QComboBox(parent) {
    // Its current entry is its text, as for every picker (PickerAccessible.hpp).
    installAccessibility();
    setObjectName(identifier);
    setFixedWidth(width);
    setFont(Theme::Font::label());
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // A provider or model picked through the bus is taken as a click on it (ChoiceList.hpp).
    followsPicks(this);
}

} // namespace corvane::app
