/*
 * Starts the app over a session whose work runs only when the test says so, and checks the menu
 * items, window sizes, settings window and about box. The App fixture hands the session to
 * CorvaneApp but keeps a pointer to it, so a test can change the session, call settle() and read
 * the result off the widgets. The bus name and about text tests need no running app: they put
 * tables of input through static functions.
 */
#include "AccessibilityAudit.hpp"
#include "SessionHarness.hpp"
#include "Shell/AboutPanel.hpp"
#include "Shell/CorvaneApp.hpp"
#include "Shell/MainWindow.hpp"
#include "Shell/MenuState.hpp"
#include "Shell/SettingsWindow.hpp"
#include "Shell/SingleInstance.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace corvane::app;
using corvane::app::testing::OpenSession;
using corvane::app::testing::SessionHarness;

// The whole app over a session on the manual queue, its window shown offscreen.
struct App {
    // Declared before app, so the queue and services outlive the app that runs on them.
    SessionHarness harness;
    // Borrowed: the app is given ownership in the constructor, and the pointer is taken before
    // that move. It must not be used once app is gone.
    OpenSession* session = nullptr;
    std::unique_ptr<CorvaneApp> app;

    App() {
        auto open = std::make_unique<OpenSession>(harness.services());
        session = open.get();
        CorvaneApp::Options options;
        options.updater = std::make_unique<NoUpdater>();
        options.gate = {"/nowhere/bin", std::nullopt, {}};
        // The install paths lie under /nowhere, away from the real bin directories of the machine.
        options.installPaths = {"/nowhere/bin/corv", "/nowhere/usr-local-bin/corv", "/nowhere/home/corv"};
        // Answers at once that nothing was chosen, so no file dialog waits for a person.
        options.chooseCHIRP = [](auto done) { done(std::nullopt); };
        app = std::make_unique<CorvaneApp>(std::move(open), std::move(options));
        app->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
        settle();
    }

    // The queue goes first because its work can post events to the widgets, which the second step
    // then delivers. The other way round they would wait for the next settle().
    void settle() {
        harness.queue->runQueued();
        QCoreApplication::processEvents();
    }
    QAction* action(const char* name) { return app->menus().action(QString::fromLatin1(name)); }
};

TEST(ShellAppTest, OneUpdaterLineAndNoCheckOnLinux) {
    App a;
    // Whole lines are compared, so a missing line, a repeated one and a changed wording all fail.
    const auto lines = a.harness.log->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "updates: updater not started: not a bundle with a public key, or a staged run"),
              1);
    EXPECT_FALSE(a.action("menu.checkForUpdates")->isEnabled());
    EXPECT_EQ(a.app->window().size(), QSize(1360, 820));
}

// The wider minimum needs both the shown flag and a provider: shown alone leaves 900, shown with a
// provider gives 1221, hidden again gives 900. The item's text follows the flag alone, even while
// the item is disabled.
TEST(ShellAppTest, TheAssistantNeedsAProviderAndWidensTheWindow) {
    App a;
    QAction* assistant = a.action("menu.assistant");
    EXPECT_FALSE(assistant->isEnabled());
    EXPECT_EQ(a.app->window().minimumSize().width(), 900);
    a.session->setAssistantShown(true);
    a.settle();
    EXPECT_EQ(assistant->text(), "Hide Assistant");
    EXPECT_FALSE(assistant->isEnabled());
    EXPECT_EQ(a.app->window().minimumSize().width(), 900) << "no provider yet";

    // A copy is changed and stored back under Field::state, and the menu and window are read only
    // after settle() has carried the change to them.
    MirrorState state = a.session->fields().state;
    state.ai.add_credentials()->set_provider("anthropic");
    a.session->store(Field::state, a.session->f_.state, state);
    a.settle();
    EXPECT_TRUE(assistant->isEnabled());
    EXPECT_EQ(a.app->window().minimumSize().width(), 1221);
    EXPECT_EQ(a.app->window().minimumSize().height(), 560);

    a.session->setAssistantShown(false);
    a.settle();
    EXPECT_EQ(assistant->text(), "Show Assistant");
    EXPECT_EQ(a.app->window().minimumSize().width(), 900);
}

TEST(ShellAppTest, SettingsWindowAndAbout) {
    App a;
    QTest::keyClick(&a.app->window(), Qt::Key_Comma, Qt::ControlModifier);
    a.settle();
    SettingsWindow& settings = a.app->settings();
    EXPECT_TRUE(settings.isVisible());
    EXPECT_TRUE(settings.isWindow());
    EXPECT_EQ(settings.windowModality(), Qt::NonModal);
    // Size, minimum and maximum are the same, so the window cannot be resized.
    EXPECT_EQ(settings.size(), QSize(680, 640));
    EXPECT_EQ(settings.minimumSize(), QSize(680, 640));
    EXPECT_EQ(settings.maximumSize(), QSize(680, 640));
    // A screen reader meets a window named by its title, and every control in it named in words.
    const corvane::app::testing::Reading window = corvane::app::testing::readingOf(&settings);
    EXPECT_EQ(window.role, QAccessible::Window) << window;
    EXPECT_EQ(window.name, QStringLiteral("Settings")) << window;
    EXPECT_THAT(corvane::app::testing::accessibilityProblems(&settings), ::testing::IsEmpty());
    auto* tabs = settings.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    // Fatal, because the lines below use the tab at index 0.
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), "AI");
    EXPECT_FALSE(tabs->tabIcon(0).isNull());
    EXPECT_NE(tabs->widget(0)->objectName().indexOf(QStringLiteral("AISettingsView")), -1);
    // One settings window per run, and the main window still takes keys.
    a.action("menu.preferences")->trigger();
    // Compares addresses: the menu item must lead to the window the shortcut opened, not to a
    // second one.
    EXPECT_EQ(&a.app->settings(), &settings);

    // trigger() returns while the box is still open, so the box does not block the caller; the
    // test closes it itself with done().
    a.action("menu.about")->trigger();
    auto* about = a.app->window().findChild<QMessageBox*>(QStringLiteral("about"));
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->windowTitle(), "About Corvane");
    EXPECT_NE(about->text().indexOf(QStringLiteral("Version ")), -1);
    EXPECT_FALSE(about->iconPixmap().isNull());
    about->done(QMessageBox::Ok);
}

// CORVANE_APP_INSTANCE gives an app a bus name of its own beside the desktop's one; a name the bus
// could not take is said, and the app is the desktop's own.
TEST(ShellAppTest, AnInstanceNameGivesABusNameOfItsOwn) {
    struct Case {
        std::optional<std::string> instance;
        const char* busName;
        bool refused;
    };
    // Unset and empty both give the plain name. A leading underscore passes, while "9demo" is
    // refused for its leading digit although every character in it is allowed. The run of 65
    // letters is refused for its length alone.
    const std::vector<Case> cases = {
        {std::nullopt, "com.quenlo.Corvane", false},
        {"", "com.quenlo.Corvane", false},
        {"demo4711", "com.quenlo.Corvane.demo4711", false},
        {"_x9", "com.quenlo.Corvane._x9", false},
        {"9demo", "com.quenlo.Corvane", true},
        {"demo.one", "com.quenlo.Corvane", true},
        {"d\xC3\xA9mo", "com.quenlo.Corvane", true},
        {std::string(65, 'a'), "com.quenlo.Corvane", true},
    };
    for (const Case& c : cases) {
        Environment env;
        if (c.instance) {
            env["CORVANE_APP_INSTANCE"] = *c.instance;
        }
        // Starts with text in it, so an accepted name passes only if busName clears the refusal.
        std::string refusal = "left over";
        EXPECT_EQ(SingleInstance::busName(env, refusal).toStdString(), c.busName)
            << c.instance.value_or("(unset)");
        if (c.refused) {
            // The instance can be dereferenced here because each refused case in the table sets
            // one.
            EXPECT_EQ(refusal, "CORVANE_APP_INSTANCE \"" + *c.instance +
                                   "\" is not a name of letters, digits and underscores, so this app is the "
                                   "desktop's own one");
        } else {
            EXPECT_EQ(refusal, "");
        }
    }
}

// The stamp is cut at the plus sign: "0.2.0+c82e354-dirty" gives version 0.2.0 and a build line.
// With nothing after the version, or with __BUILD__ there, the build line is left out.
TEST(ShellAppTest, AboutWords) {
    struct Case {
        const char* stamp;
        const char* version;
        bool buildLine;
    };
    const Case cases[] = {
        {"0.2.0+c82e354-dirty", "0.2.0", true},
        {"0.2.0", "0.2.0", false},
        {"0.2.0+__BUILD__", "0.2.0", false},
    };
    for (const auto& c : cases) {
        const std::string text = AboutPanel::text(c.stamp);
        // The closing "<" marks the end of the version, so a stamp printed whole, with its plus
        // sign and build, does not match.
        EXPECT_NE(text.find(std::string("Version ") + c.version + "<"), std::string::npos) << text;
        EXPECT_EQ(text.find("<small>Build ") != std::string::npos, c.buildLine) << text;
    }
}

} // namespace
