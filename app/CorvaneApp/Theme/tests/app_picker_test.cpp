#include "Theme/AccessibilityTree.hpp"
#include "testing/AccessibilityAudit.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <algorithm>

namespace corvane::app {
namespace {

// All of an element's text, checked to read in one attribute run.
QString textInOneRun(QAccessibleInterface* iface) {
    QAccessibleTextInterface* text = iface != nullptr ? iface->textInterface() : nullptr;
    if (text == nullptr) {
        ADD_FAILURE() << "no text to read";
        return {};
    }
    EXPECT_TRUE(testing::readsInOneRun(text));
    return text->text(0, text->characterCount());
}

// Every combo box reads its current entry as its text, one a view made plainly too: a pop-up one
// from the layer's picker, an editable one from its line edit. A change of entry is one change, and
// the Description never says the entry again.
TEST(PickerAccessible, EveryComboBoxReadsItsCurrentEntryAsItsText) {
    installAccessibility();
    QWidget window;
    auto* rate = new QComboBox(&window);
    rate->setObjectName(QStringLiteral("rate"));
    rate->addItems({QStringLiteral("250 kHz"), QStringLiteral("1.024 MHz"), QStringLiteral("2.048 MHz")});
    rate->setCurrentIndex(1);
    // As a view that tells the entry in the Description for Qt's own combo box does.
    rate->setAccessibleDescription(rate->currentText());
    auto* band = new QComboBox(&window);
    band->setEditable(true);
    band->addItems({QStringLiteral("GMRS"), QStringLiteral("FRS")});

    QAccessibleInterface* picker = QAccessible::queryAccessibleInterface(rate);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->role(), QAccessible::ComboBox);
    EXPECT_EQ(textInOneRun(picker), QStringLiteral("1.024 MHz"));
    EXPECT_EQ(picker->text(QAccessible::Value), QStringLiteral("1.024 MHz"));
    EXPECT_EQ(picker->text(QAccessible::Description), QString()) << "said once, as the value";
    ASSERT_EQ(picker->childCount(), 1) << "the list it pops up";
    EXPECT_EQ(picker->child(0)->object(), rate->view());

    QAccessibleInterface* editable = QAccessible::queryAccessibleInterface(band);
    ASSERT_NE(editable, nullptr);
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(band->lineEdit());
    EXPECT_EQ(textInOneRun(field), QStringLiteral("GMRS"));
    EXPECT_NE(editable->indexOfChild(field), -1) << "the field is the combo box's own";

    testing::HeardEvents heard(true);
    ASSERT_TRUE(heard.listening());
    rate->setCurrentIndex(2);
    rate->setAccessibleDescription(rate->currentText());
    const auto told = std::ranges::count_if(heard.all(), [rate](const testing::Heard& e) {
        return e.object == rate &&
               (e.type == QAccessible::ValueChanged || e.type == QAccessible::NameChanged);
    });
    EXPECT_EQ(told, 1) << "one change for one pick";
    EXPECT_EQ(textInOneRun(picker), QStringLiteral("2.048 MHz"));
    EXPECT_EQ(picker->text(QAccessible::Description), QString());
}

} // namespace
} // namespace corvane::app
