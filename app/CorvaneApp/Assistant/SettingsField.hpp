#pragma once

#include <QComboBox>
#include <QLineEdit>

namespace corvane::app {

// The AI pane's text field: no bezel, one label line on a raised rounded fill, its stroke lighter
// while it has the focus.
class SettingsField : public QLineEdit {
public:
    SettingsField(const QString& identifier, const QString& placeholder, QWidget* parent = nullptr);
};

// The pane's pop-up picker: 190 wide, its label hidden, content at the leading edge.
class SettingsPicker : public QComboBox {
public:
    static constexpr int width = 190;
    SettingsPicker(const QString& identifier, QWidget* parent = nullptr);
    // The entry whose data is value, or -1.
    int indexOf(const QString& value) const { return findData(value); }
};

} // namespace corvane::app
