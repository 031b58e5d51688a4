/*
 * Drives the settings window through its own widgets, found by object name, against a credentials
 * service held in memory. The fixture links the service to the session before it builds the
 * window, then waits until the window is exposed and active, because the focus checks need an
 * active window. One test sends add, check and remove through the buttons and compares the request
 * count, the notice line and the words told; the other follows the focus around the Add button.
 * Both set the service's answer before they act and then wait for the reply to show in the window.
 */
#include "AccessibilityAudit.hpp"
#include "Assistant/AIPaneContent.hpp"
#include "Assistant/AISettingsView.hpp"
#include "Assistant/AddKeyForm.hpp"
#include "Assistant/KeyRowView.hpp"
#include "Assistant/KeysGroup.hpp"
#include "Assistant/tests/AISession.hpp"
#include "Assistant/tests/ToldWords.hpp"
#include "Shell/SettingsWindow.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::FakeCredentials;

// The last four are fixed at "abcd", the end of the "sk-good-abcd" the tests type, so one expected
// wording fits typed and stored keys alike. The check time 2 falls after the adding time 1.
v1::Credential key(const std::string& provider, v1::CredentialCheck::Outcome outcome, const char* why = "") {
    v1::Credential c;
    c.set_provider(provider);
    c.set_last_four("abcd");
    c.set_added_at_ns(1);
    c.mutable_last_check()->set_outcome(outcome);
    c.mutable_last_check()->set_at_ns(2);
    c.mutable_last_check()->set_message(why);
    return c;
}

// The settings window on a session linked to a credentials service in memory, shown and given the
// keyboard as a person opening it has it.
struct SettingsWindowTest : ::testing::Test, testing::AISession {
    FakeCredentials fake;
    // Declared after fake, so it is destroyed first and the service is still there while the
    // window closes.
    std::unique_ptr<SettingsWindow> window;

    void SetUp() override {
        link(fake);
        window = std::make_unique<SettingsWindow>(*s);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        // A fatal failure in SetUp keeps the test body from running, so no test judges the focus
        // in a window that never became active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
    }
    // Starts from an empty AI state on each call, so the state handed on holds just the keys
    // given, in their order.
    void keys(std::initializer_list<v1::Credential> stored) {
        v1::AIState ai;
        for (const v1::Credential& c : stored) {
            *ai.add_credentials() = c;
        }
        setAI(ai);
    }
    // Searches all descendants of the window. The result is null both when no widget has the name
    // and when the one found is not a T.
    template <class T = QWidget> T* named(const char* name) const {
        return qobject_cast<T*>(window->findChild<QWidget*>(QString::fromLatin1(name)));
    }
    // The "(none)" keeps a lost focus apart from a focused widget that has no object name, which
    // gives an empty string.
    std::string focused() const {
        QWidget* f = QApplication::focusWidget();
        return f ? f->objectName().toStdString() : std::string("(none)");
    }
    // A hidden line counts as no notice, whatever text it still holds. isVisibleTo asks about the
    // line relative to the window, so the window's own visibility does not enter into it.
    std::string notice() const {
        auto* line = named<QLabel>("settings.ai.notice.text");
        return line != nullptr && line->isVisibleTo(window.get()) ? line->text().toStdString()
                                                                  : std::string();
    }
};

// Add, Check and Remove each end in the notice line, away from the focus: each outcome is told as
// well, in the line's words, which name the key; Check and Remove say which key they work.
TEST_F(SettingsWindowTest, EachKeyOutcomeIsToldNamingTheKey) {
    // The provider is part of the Check and Remove buttons' object names, so the key is stored
    // before they are looked up.
    keys({key("anthropic", v1::CredentialCheck::ACCEPTED)});
    struct Button {
        const char* id;
        const char* name;
        const char* description;
    };
    for (const Button& b : {Button{"settings.ai.key.anthropic.check", "Check",
                                   "Checks the Anthropic key \u2026abcd with its provider"},
                            Button{"settings.ai.key.anthropic.remove", "Remove",
                                   "Removes the Anthropic key \u2026abcd, after asking"}}) {
        const testing::Reading r = testing::readingOf(named(b.id));
        EXPECT_EQ(r.name.toStdString(), b.name) << b.id;
        EXPECT_EQ(r.description.toStdString(), b.description) << b.id;
    }
    // Made after the key is stored, so words told for that step cannot be counted against the
    // first case.
    testing::ToldWords told;
    ASSERT_TRUE(told.listening());
    struct Case {
        const char* what;
        std::function<void()> act;
        std::optional<v1::Credential> answer; // none: refused
        const char* shown;
    };
    // The cases share one window, session and service and run in this order. Remove comes last
    // because both checks click a button in the row of the key it takes away.
    const Case cases[] = {
        {"add, accepted",
         [&] {
             named<QLineEdit>("settings.ai.add.key")->setText(QStringLiteral("sk-good-abcd"));
             QTest::mouseClick(named<QPushButton>("settings.ai.add"), Qt::LeftButton);
         },
         key("anthropic", v1::CredentialCheck::ACCEPTED),
         "Anthropic key \u2026abcd added; the provider accepted it."},
        {"check, rejected",
         [&] { QTest::mouseClick(named<QPushButton>("settings.ai.key.anthropic.check"), Qt::LeftButton); },
         key("anthropic", v1::CredentialCheck::REJECTED, "bad key"),
         "Anthropic key \u2026abcd: the provider rejected it: bad key. Paste a working key."},
        {"check, refused",
         [&] { QTest::mouseClick(named<QPushButton>("settings.ai.key.anthropic.check"), Qt::LeftButton); },
         std::nullopt, "Could not check the Anthropic key: the daemon is busy"},
        {"remove",
         [&] {
             // The click on Remove only brings up the question, so the confirming button is looked
             // up after it. An ASSERT that fails in here leaves this lambda, not the test.
             QTest::mouseClick(named<QPushButton>("settings.ai.key.anthropic.remove"), Qt::LeftButton);
             auto* confirm = window->findChild<QAbstractButton*>(
                 QStringLiteral("settings.ai.key.anthropic.confirm.remove"));
             ASSERT_NE(confirm, nullptr);
             confirm->click();
         },
         key("anthropic", v1::CredentialCheck::ACCEPTED),
         "Anthropic key removed; anything that was using it has stopped."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The refusal would otherwise outlive its case: "remove" follows "check, refused" and
        // would be told the daemon is busy.
        fake.refusal.reset();
        if (c.answer) {
            fake.credential = *c.answer;
        } else {
            fake.refusal = testing::Refusal{"BUSY", "the daemon is busy"};
        }
        // Counted before acting, so the wait holds out for exactly one more request, say 3 going
        // to 4. The notice is part of the same condition because a request can arrive before its
        // answer is shown.
        const size_t before = fake.received().size();
        c.act();
        ASSERT_TRUE(until([&] { return fake.received().size() == before + 1 && notice() == c.shown; }))
            << "the line shows " << notice();
        // Lets late announcements come in before the comparison, so a sentence told twice fails as
        // surely as one never told.
        settle();
        EXPECT_EQ(told.take(), std::vector<std::string>{c.shown});
    }
}

// Add greys while its key is checked and stays grey with the field empty: the focus goes to the key
// field beside it, never round to the window's first stop, and the ring goes on from there.
TEST_F(SettingsWindowTest, AGreyedAddLeavesTheFocusBesideIt) {
    fake.credential = key("anthropic", v1::CredentialCheck::ACCEPTED);
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Space on Add" : "a click on Add");
        auto* field = named<QLineEdit>("settings.ai.add.key");
        auto* add = named<QPushButton>("settings.ai.add");
        // The text has to go in before Tab: Add is grey while the field is empty, and Tab passes
        // over a disabled button.
        field->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(field, QStringLiteral("sk-good-abcd"));
        QTest::keyClick(field, Qt::Key_Tab);
        ASSERT_EQ(focused(), "settings.ai.add");
        // Add has the focus by now in both rounds, so the click, like the space bar, disables the
        // button that holds it.
        if (byKey) {
            QTest::keyClick(add, Qt::Key_Space);
        } else {
            QTest::mouseClick(add, Qt::LeftButton);
        }
        // Looked at straight after the press, with no events run in between: the greying and the
        // move of the focus must both be done by the time the press has been handled.
        EXPECT_FALSE(add->isEnabled());
        EXPECT_EQ(focused(), "settings.ai.add.key");
        // The answer can change the form again, so the focus is checked a second time once the
        // adding is over.
        ASSERT_TRUE(
            until([&] { return !dynamic_cast<AddKeyForm*>(named("settings.ai.addForm"))->adding(); }));
        EXPECT_EQ(focused(), "settings.ai.add.key");
        // The ring goes on from where the focus is: back to the label above it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(focused(), "settings.ai.add.label");
    }
}

} // namespace
} // namespace corvane::app
