/*
 * Checks what a line edit tells assistive technologies, through its events and through its
 * accessible interface. FieldWords records both for one field while it lives, and the first test
 * types, deletes and sets a hidden text under it, then searches the strings it gathered. The
 * second test asks the interface directly about attribute runs and the selection.
 */
#include "Theme/AccessibilityTree.hpp"
#include "testing/AccessibilityAudit.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace corvane::app {
namespace {

// Every string a field's events and interface hand the bridge, as the AT-SPI bridge sends them: a
// text change only from an element with a text interface, a value change only with a value one.
struct FieldWords {
    // The instance is set before the handler goes in, since record looks it up. There is one slot,
    // so only one recorder may live at a time.
    explicit FieldWords(QLineEdit* field) : field_(field) {
        self() = this;
        QAccessible::installUpdateHandler(&record);
        testing::listenOffscreen(true);
    }
    // Undoes the constructor in reverse, so no event reaches record after the instance is gone.
    // The handler is reset to none, not to an earlier one.
    ~FieldWords() {
        testing::listenOffscreen(false);
        QAccessible::installUpdateHandler(nullptr);
        self() = nullptr;
    }
    FieldWords(const FieldWords&) = delete;
    FieldWords& operator=(const FieldWords&) = delete;

    // What a screen reader may ask of the field at any time.
    void readInterface() {
        // Used without a null check: the field must be alive and have an accessible interface.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field_);
        for (QAccessible::Text t :
             {QAccessible::Name, QAccessible::Value, QAccessible::Description, QAccessible::Help}) {
            heard.push_back(iface->text(t));
        }
        if (QAccessibleTextInterface* text = iface->textInterface()) {
            const int n = text->characterCount();
            heard.push_back(text->text(0, n));
            // Asks at, before and after each offset for four boundaries, so a text of six
            // characters adds 72 strings. A leak through any one of these calls is enough to fail
            // the test.
            for (int at = 0; at < n; ++at) {
                int start = 0;
                int end = 0;
                for (auto boundary : {QAccessible::CharBoundary, QAccessible::WordBoundary,
                                      QAccessible::LineBoundary, QAccessible::NoBoundary}) {
                    heard.push_back(text->textAtOffset(at, boundary, &start, &end));
                    heard.push_back(text->textBeforeOffset(at, boundary, &start, &end));
                    heard.push_back(text->textAfterOffset(at, boundary, &start, &end));
                }
            }
            // A selection is read back through its own offsets, as a reader would speak it after a
            // select all.
            for (int i = 0; i < text->selectionCount(); ++i) {
                int start = 0;
                int end = 0;
                text->selection(i, &start, &end);
                heard.push_back(text->text(start, end));
            }
        }
        if (QAccessibleValueInterface* value = iface->valueInterface()) {
            heard.push_back(value->currentValue().toString());
        }
    }

    std::vector<QString> heard;
    // Counted before the interface is checked, so it shows that the field sent events even when
    // the bridge would drop them.
    int textEvents = 0;

private:
    // Qt's update handler is a plain function with no context argument, so the recorder is reached
    // through this static.
    static FieldWords*& self() {
        static FieldWords* one = nullptr;
        return one;
    }
    static void record(QAccessibleEvent* event) {
        FieldWords* me = self();
        // Other widgets send events too; only the watched field's may enter heard.
        if (me == nullptr || event->object() != me->field_) {
            return;
        }
        QAccessibleInterface* iface = event->accessibleInterface();
        switch (event->type()) {
        case QAccessible::TextInserted:
        case QAccessible::TextRemoved:
        case QAccessible::TextUpdated:
            ++me->textEvents;
            if (iface == nullptr || iface->textInterface() == nullptr) {
                return; // the bridge drops it
            }
            if (event->type() == QAccessible::TextInserted) {
                me->heard.push_back(static_cast<QAccessibleTextInsertEvent*>(event)->textInserted());
            } else if (event->type() == QAccessible::TextRemoved) {
                me->heard.push_back(static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved());
            } else {
                // An update carries both the new and the replaced text, and either could give the
                // hidden characters away.
                auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
                me->heard.push_back(update->textInserted());
                me->heard.push_back(update->textRemoved());
            }
            break;
        case QAccessible::ValueChanged:
            if (iface != nullptr && iface->valueInterface() != nullptr) {
                me->heard.push_back(static_cast<QAccessibleValueChangeEvent*>(event)->value().toString());
            }
            break;
        default:
            break;
        }
        // Reading after each event catches what the interface shows in the middle of an edit, not
        // just at the points where the test asks.
        if (iface != nullptr) {
            me->readInterface();
        }
    }
    QLineEdit* field_;
};

// A key typed, selected and deleted, set and cleared in a field that hides it: nothing the bus gets
// from its events or its interface holds any character of it; its Value is a star a character.
TEST(FieldAccessible, AHiddenTextTellsTheBusNoneOfIt) {
    // None of these characters occurs in the accessible name, which is recorded as well; a shared
    // one would fail the search without a leak.
    const QString secret = QStringLiteral("zq7Xw9");
    for (QLineEdit::EchoMode mode : {QLineEdit::Password, QLineEdit::PasswordEchoOnEdit, QLineEdit::NoEcho}) {
        SCOPED_TRACE(int(mode));
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* key = new QLineEdit(&window);
        key->setObjectName(QStringLiteral("key"));
        key->setAccessibleName(QStringLiteral("API key"));
        key->setEchoMode(mode);
        column->addWidget(key);
        installAccessibility();
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        key->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();

        // Made once the field has focus, so the recording starts with the typing.
        FieldWords bus(key);
        // Qt sends no accessibility updates while inactive, and the search below would then have
        // little to look through.
        ASSERT_TRUE(QAccessible::isActive());
        QTest::keyClicks(key, secret);
        EXPECT_EQ(key->text(), secret);
        bus.readInterface();
        // The star count is asked only of the two password modes; NoEcho is still covered by the
        // search at the end.
        if (mode != QLineEdit::NoEcho) {
            EXPECT_EQ(QAccessible::queryAccessibleInterface(key)->text(QAccessible::Value),
                      QString(secret.size(), QLatin1Char('*')));
        }
        // One character is removed first and the whole selection later, so both kinds of deletion
        // are reported.
        QTest::keyClick(key, Qt::Key_Left);
        QTest::keyClick(key, Qt::Key_Backspace);
        key->selectAll();
        bus.readInterface();
        QTest::keyClick(key, Qt::Key_Backspace);
        // The first call fills an emptied field and the second replaces six characters with
        // twelve, so setting is tried with and without earlier text.
        key->setText(secret);
        key->setText(secret + secret);
        bus.readInterface();
        key->clear();
        EXPECT_GT(bus.textEvents, 0) << "the field told of its changes";
        // Searches for single characters, not the whole secret, so a leak of one typed letter
        // fails too.
        for (const QString& words : bus.heard) {
            for (QChar c : secret) {
                EXPECT_FALSE(words.contains(c)) << "heard \"" << words.toStdString() << "\"";
            }
        }
    }
}

// A field's text, one of Qt's own dialogs' fields too, reads in one attribute run from any offset;
// reached by Tab it is selected whole, and the selection reads all of it.
TEST(FieldAccessible, EveryFieldReadsAllItsTextInOneRun) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("Back"), &window);
    auto* band = new QLineEdit(QStringLiteral("GMRS"), &window);
    column->addWidget(before);
    column->addWidget(band);
    installAccessibility();
    QFileDialog save(&window);
    // Only Qt's own dialog is built of widgets, where the name field can be found by its object
    // name.
    save.setOption(QFileDialog::DontUseNativeDialog);
    save.selectFile(QStringLiteral("job_001.txt"));
    auto* name = save.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    for (QLineEdit* field : {band, name}) {
        SCOPED_TRACE(field->text().toStdString());
        QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(field)->textInterface();
        ASSERT_NE(text, nullptr);
        const int n = static_cast<int>(field->text().size());
        ASSERT_EQ(text->characterCount(), n);
        // The end offset counts as well: GMRS is asked at 0 to 4, five times, and each answer must
        // be the run 0 to 4. Starting both outputs at -1 makes an untouched one fail.
        for (int at = 0; at <= n; ++at) {
            int start = -1;
            int end = -1;
            text->attributes(at, &start, &end);
            EXPECT_EQ(start, 0) << "at " << at;
            EXPECT_EQ(end, n) << "at " << at;
        }
    }

    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Focus starts on the button so that a real Tab carries it to the field; a line edit selects
    // its text on Tab focus, not on focus given for another reason.
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), band);
    QApplication::processEvents();
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(band)->textInterface();
    ASSERT_EQ(text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(text->text(start, end), QStringLiteral("GMRS"));
}

} // namespace
} // namespace corvane::app
