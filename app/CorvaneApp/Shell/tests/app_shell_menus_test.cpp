/*
 * Drives the main window's menu actions and shortcuts over a session whose work sits on a queue
 * the tests pump by hand. A shared fixture builds the session, a bare window and the menus, and
 * puts counters in place of the window's own commands. A test triggers an action or clicks a key,
 * pumps the queue and the Qt events, then reads the session's fields, the action's state or the
 * counters. Where a test runs a table of cases, one fixture serves the whole table, so what one
 * case leaves behind is there for the next. The last test stands apart and checks the file chooser
 * with no session.
 */
#include "SessionHarness.hpp"
#include "TempDir.hpp"
#include "Shell/ChirpChooser.hpp"
#include "Shell/MenuState.hpp"
#include "Shell/TextFieldKeys.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <map>

namespace {

using namespace corvane::app;
using corvane::app::testing::OpenSession;
using corvane::app::testing::SessionHarness;

// The menus on a plain window over a session on the manual queue; the window's own commands are
// counted.
struct Shell {
    // Declaration order matters here: the initialiser of session uses both harness and dir, so
    // they must be built before it.
    corvane::testing::TempDir dir{"corv-menus"};
    SessionHarness harness;
    OpenSession& session = openIn(harness, dir.path());
    QMainWindow window;
    // Runs per command name. Reading a name that has not run inserts it with 0, so a test can
    // compare it directly.
    std::map<std::string, int> commands;
    // The answer callbacks handed to chooseCHIRP, kept so that a test can play the user and answer
    // when it likes.
    std::vector<std::function<void(std::optional<std::string>)>> choosers;
    // What installingCLITools reports. After changing it a test calls menus->refresh() before it
    // looks at the item.
    bool installing = false;
    MenuState* menus = nullptr;

    // Static, because it runs while the members are still being initialised. The bookmarks path
    // goes into the environment before the session is opened, which keeps the tests' bookmarks
    // inside the temporary directory.
    static OpenSession& openIn(SessionHarness& h, const std::string& dir) {
        h.environment["CORVANE_BOOKMARKS"] = dir + "/bookmarks.json";
        OpenSession& open = h.open();
        // Loaded, as the session's start-up leaves it.
        open.f_.bookmarks.load();
        return open;
    }

    Shell() {
        MenuState::Commands c;
        c.about = [this] { ++commands["about"]; };
        c.checkForUpdates = [this] { ++commands["checkForUpdates"]; };
        // Constantly false, which is why the tests below expect menu.checkForUpdates to be
        // disabled.
        c.canCheckForUpdates = [] { return false; };
        c.installCLITools = [this] { ++commands["installCLITools"]; };
        c.installingCLITools = [this] { return installing; };
        c.preferences = [this] { ++commands["preferences"]; };
        // Records the callback and returns without answering, as a dialog does that is still open.
        c.chooseCHIRP = [this](auto done) {
            ++commands["chooseCHIRP"];
            choosers.push_back(std::move(done));
        };
        c.quit = [this] { ++commands["quit"]; };
        menus = new MenuState(session, window, std::move(c));
        window.resize(900, 560);
        window.show();
        // EXPECT and not ASSERT: the fatal form returns from the function, which a constructor
        // does not allow. A window that fails to show is reported, and the test body still runs.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
    }

    // Runs the session's queued work first, so that Qt events posted by that work are handled in
    // the same call. Work queued by those Qt events waits for the next call.
    void settle() {
        harness.queue->runQueued();
        QCoreApplication::processEvents();
    }
    // A missing name is reported with the name itself, but null is still returned, as ASSERT
    // cannot be used in a function that returns a value.
    QAction* action(const char* name) {
        QAction* a = menus->action(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    // Settles before returning, so callers can read the actions' state for the new place straight
    // away.
    void place(WindowPlace p) {
        session.setPlace(p);
        settle();
    }
    QWidget* target() { return &window; }
};

// Space, Left and Right are each bound to two actions, one per place, and the place decides which
// of the two is enabled.
TEST(ShellMenusTest, PlainKeysHaveOneEnabledActionInEitherPlace) {
    Shell shell;
    struct Case {
        WindowPlace place;
        std::vector<const char*> enabled;
        std::vector<const char*> disabled;
    };
    const std::vector<Case> cases = {
        {WindowPlace::radio,
         {"menu.tuneUp", "menu.tuneDown", "menu.mute"},
         {"menu.play", "menu.stop", "menu.previousPart", "menu.nextPart"}},
        {WindowPlace::library,
         {"menu.play", "menu.stop", "menu.previousPart", "menu.nextPart"},
         {"menu.tuneUp", "menu.tuneDown", "menu.mute"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place == WindowPlace::radio ? "radio" : "library");
        shell.place(c.place);
        for (const char* name : c.enabled) {
            EXPECT_TRUE(shell.action(name)->isEnabled()) << name;
        }
        for (const char* name : c.disabled) {
            EXPECT_FALSE(shell.action(name)->isEnabled()) << name;
        }
        // Two enabled actions on one key would be ambiguous and neither would fire.
        std::map<QString, int> enabledPerKey;
        // The search is recursive, so actions owned by submenus of the window are counted too. An
        // action with several shortcuts adds one to each of its keys.
        for (QAction* a : shell.window.findChildren<QAction*>()) {
            for (const QKeySequence& k : a->shortcuts()) {
                if (a->isEnabled()) {
                    ++enabledPerKey[k.toString()];
                }
            }
        }
        // This loop sees just the keys that some enabled action holds; a key that lost its action
        // altogether would not appear in it.
        for (const auto& [key, count] : enabledPerKey) {
            EXPECT_EQ(count, 1) << key.toStdString();
        }
        // Indexing gives 0 for an absent key, so these three lines also fail when nothing enabled
        // holds the key. In the radio, Space counts 1 from menu.mute, while the disabled menu.play
        // adds nothing.
        EXPECT_EQ(enabledPerKey[QStringLiteral("Space")], 1);
        EXPECT_EQ(enabledPerKey[QStringLiteral("Left")], 1);
        EXPECT_EQ(enabledPerKey[QStringLiteral("Right")], 1);
    }
}

TEST(ShellMenusTest, PlaceShortcutsAndToggles) {
    Shell shell;
    QWidget& window = shell.window;
    QTest::keyClick(&window, Qt::Key_2, Qt::ControlModifier);
    shell.settle();
    EXPECT_EQ(shell.session.fields().place, WindowPlace::library);
    EXPECT_TRUE(shell.action("menu.place.library")->isChecked());
    EXPECT_FALSE(shell.action("menu.place.radio")->isChecked());
    QTest::keyClick(&window, Qt::Key_1, Qt::ControlModifier);
    shell.settle();
    EXPECT_EQ(shell.session.fields().place, WindowPlace::radio);
    // Choosing the place the window already shows leaves it checked and changes nothing.
    const auto writes = shell.harness.preferences->writes.size();
    shell.action("menu.place.radio")->trigger();
    shell.settle();
    EXPECT_EQ(shell.session.fields().place, WindowPlace::radio);
    EXPECT_TRUE(shell.action("menu.place.radio")->isChecked());
    EXPECT_EQ(shell.harness.preferences->writes.size(), writes);

    // The title names what the next press will do: the inspector is shown, so the item offers to
    // hide it.
    EXPECT_EQ(shell.action("menu.inspector")->text(), "Hide Inspector");
    QTest::keyClick(&window, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    shell.settle();
    EXPECT_FALSE(shell.session.fields().inspectorShown);
    EXPECT_EQ(shell.action("menu.inspector")->text(), "Show Inspector");
}

TEST(ShellMenusTest, ModeAndBandwidthItems) {
    Shell shell;
    QMenu* bandwidth = shell.window.findChild<QMenu*>(QStringLiteral("menu.bandwidth"));
    ASSERT_NE(bandwidth, nullptr);
    QStringList titles;
    for (QAction* a : bandwidth->actions()) {
        titles << a->text();
    }
    // The order is part of the check: the list is compared as it stands, with 12.5 kHz ahead of
    // the wider and the narrower width.
    EXPECT_EQ(titles, (QStringList{"12.5 kHz", "25 kHz", "6.25 kHz"})) << "no channel: NFM's widths";
    QMenu* modes = shell.window.findChild<QMenu*>(QStringLiteral("menu.mode"));
    ASSERT_NE(modes, nullptr);
    titles.clear();
    for (QAction* a : modes->actions()) {
        titles << a->text();
    }
    EXPECT_EQ(titles, (QStringList{"AM", "NFM", "WFM", "USB", "LSB", "CW"}));
}

// The table's key, then the desktop's own zoom keys that differ from it.
QList<QKeySequence> withZoom(const QKeySequence& own, QKeySequence::StandardKey standard) {
    // The table's own key goes first because the lists are later compared in order.
    QList<QKeySequence> keys{own};
    for (const QKeySequence& k : QKeySequence::keyBindings(standard)) {
        // Skipping the own key keeps it from being listed twice. With Ctrl+= as own and desktop
        // bindings of Ctrl++ and Ctrl+=, the result is Ctrl+= then Ctrl++.
        if (k != own) {
            keys.append(k);
        }
    }
    return keys;
}

TEST(ShellMenusTest, ShortcutsOfTheTable) {
    Shell shell;
    struct Case {
        const char* name;
        const char* title;
        QList<QKeySequence> keys;
    };
    // An empty key list means the action must have no shortcut. Keys are expected whether or not
    // the action is enabled: menu.mute and menu.play both carry Space here, although a given place
    // enables just one of them. Titles that change with state, such as the inspector's, are those
    // of a freshly opened session.
    const std::vector<Case> cases = {
        {"menu.record", "Record Transmissions", {QKeySequence(Qt::CTRL | Qt::Key_R)}},
        {"menu.showRecordings", "Show Recordings in File Manager", {}},
        {"menu.importCHIRP", "Import CHIRP…", {}},
        {"menu.quit", "Quit", {QKeySequence(Qt::CTRL | Qt::Key_Q)}},
        {"menu.preferences", "Preferences…", {QKeySequence(Qt::CTRL | Qt::Key_Comma)}},
        {"menu.place.radio", "Radio", {QKeySequence(Qt::CTRL | Qt::Key_1)}},
        {"menu.place.library", "Library", {QKeySequence(Qt::CTRL | Qt::Key_2)}},
        {"menu.inspector", "Hide Inspector", {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I)}},
        {"menu.assistant", "Show Assistant", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)}},
        {"menu.zoomIn", "Zoom In", withZoom(QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence::ZoomIn)},
        {"menu.zoomOut", "Zoom Out", withZoom(QKeySequence(Qt::CTRL | Qt::Key_Minus), QKeySequence::ZoomOut)},
        {"menu.maxHold", "Max Hold", {}},
        {"menu.clearMaxHold", "Clear Max Hold", {}},
        {"menu.tuneUp", "Tune Up", {QKeySequence(Qt::Key_Right)}},
        {"menu.tuneDown", "Tune Down", {QKeySequence(Qt::Key_Left)}},
        {"menu.fineTuneUp", "Fine Tune Up", {QKeySequence(Qt::SHIFT | Qt::Key_Right)}},
        {"menu.fineTuneDown", "Fine Tune Down", {QKeySequence(Qt::SHIFT | Qt::Key_Left)}},
        {"menu.enterFrequency", "Enter Frequency…", {QKeySequence(Qt::CTRL | Qt::Key_L)}},
        {"menu.goTo", "Go to…", {QKeySequence(Qt::CTRL | Qt::Key_G)}},
        {"menu.snapToBookmark", "Snap to Nearest Bookmark", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B)}},
        {"menu.centreOnStrongest", "Centre on Strongest Signal", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)}},
        {"menu.bookmarkCurrent", "Bookmark This Frequency", {QKeySequence(Qt::CTRL | Qt::Key_D)}},
        {"menu.mute", shell.session.isMuted() ? "Unmute" : "Mute", {QKeySequence(Qt::Key_Space)}},
        {"menu.stopListening", "Stop Listening", {QKeySequence(Qt::CTRL | Qt::Key_Period)}},
        {"menu.play", "Play", {QKeySequence(Qt::Key_Space)}},
        {"menu.stop", "Stop", {}},
        {"menu.previousPart", "Previous Part", {QKeySequence(Qt::Key_Left)}},
        {"menu.nextPart", "Next Part", {QKeySequence(Qt::Key_Right)}},
        {"menu.about", "About Corvane", {}},
        {"menu.checkForUpdates", "Check for Updates…", {}},
        {"menu.installCLITools", "Install CLI Tools…", {}},
    };
    for (const auto& c : cases) {
        QAction* a = shell.action(c.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text().toStdString(), c.title) << c.name;
        // List equality covers order and length, so an additional shortcut on an action fails as
        // surely as a missing one.
        EXPECT_EQ(a->shortcuts(), c.keys) << c.name;
    }
    EXPECT_FALSE(shell.action("menu.checkForUpdates")->isEnabled()) << "Linux has no updater";
    EXPECT_TRUE(shell.action("menu.installCLITools")->isEnabled());
}

// Ctrl+Q quits from any window of the app, the settings window too; the main window's own keys
// stay with it.
TEST(ShellMenusTest, QuitReachesFromAnotherWindowOfTheApp) {
    Shell shell;
    // Starting in the library makes a stray Ctrl+1 visible: had it reached the menus from the
    // other window, the place would have become radio.
    shell.place(WindowPlace::library);
    // With no parent this is a top-level window of its own, so a shortcut limited to the main
    // window does not match while this one is active.
    QWidget settings(nullptr, Qt::Window);
    settings.resize(300, 200);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    settings.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
    QTest::keyClick(&settings, Qt::Key_1, Qt::ControlModifier);
    shell.settle();
    EXPECT_EQ(shell.session.fields().place, WindowPlace::library);
    QTest::keyClick(&settings, Qt::Key_Q, Qt::ControlModifier);
    shell.settle();
    EXPECT_EQ(shell.commands["quit"], 1);
}

TEST(ShellMenusTest, ALibraryFieldTakesSpaceAndArrows) {
    Shell shell;
    // Gives the session the function that passes a menu's key on to the focused text field. The
    // trigger() steps further down depend on it.
    shell.session.textFieldKeys = &TextFieldKeys::forward;
    shell.place(WindowPlace::library);
    // A field of the library page being edited.
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("library.filter"));
    // The window takes ownership of the field, so the test does not delete it.
    shell.window.setCentralWidget(field);
    field->setText(QStringLiteral("ab"));
    shell.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell.window));
    field->setFocus();
    field->setCursorPosition(1);
    // Focus is waited for because the keys and the forwarding below both depend on the field
    // really having it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }));
    // Typed keys reach the field before the menus' plain shortcuts.
    QTest::keyClick(field, Qt::Key_Space);
    // The cursor stood at 1, between the two letters, so the space lands there and the cursor
    // moves on to 2.
    EXPECT_EQ(field->text(), "a b");
    EXPECT_EQ(field->cursorPosition(), 2);
    QTest::keyClick(field, Qt::Key_Left);
    EXPECT_EQ(field->cursorPosition(), 1);
    QTest::keyClick(field, Qt::Key_Right);
    QTest::keyClick(field, Qt::Key_Right);
    // Two steps right from 1 reach 3, the end of the three characters.
    EXPECT_EQ(field->cursorPosition(), 3);
    // The menu items themselves hand their key to the field too.
    field->setCursorPosition(0);
    // trigger() skips key delivery, so this exercises the action's own handling. It also needs the
    // library place set above, since a disabled action does not fire.
    shell.action("menu.play")->trigger();
    EXPECT_EQ(field->text(), " a b");
    shell.action("menu.nextPart")->trigger();
    // The forwarded space left the cursor at 1 in the four-character text, and one step right
    // makes it 2.
    EXPECT_EQ(field->cursorPosition(), 2);
    shell.action("menu.previousPart")->trigger();
    EXPECT_EQ(field->cursorPosition(), 1);
    // A read-only field takes nothing.
    field->setReadOnly(true);
    shell.action("menu.play")->trigger();
    EXPECT_EQ(field->text(), " a b");
    // A false result tells the caller that no field took the key.
    EXPECT_FALSE(TextFieldKeys::forward(TextFieldKeys::Key::space));
}

// Space, Left and Right are the window's keys only where no focused control takes them: a focused
// button presses on Space, a focused slider steps on the arrows; with focus on nothing, or on a plain
// label, Space mutes (radio) or plays (library) and the arrows tune (radio) or step parts (library).
TEST(ShellMenusTest, AFocusedControlTakesSpaceAndTheArrowsFirst) {
    Shell shell;
    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    auto* restart = new QPushButton(QStringLiteral("Restart"));
    auto* words = new QLabel(QStringLiteral("A newer engine is installed"));
    auto* slider = new QSlider(Qt::Horizontal);
    // With the default single step of 1, an arrow moves the slider from 50 to 51 or 49, well
    // inside the range.
    slider->setRange(0, 100);
    slider->setValue(50);
    slider->setFocusPolicy(Qt::StrongFocus);
    for (QWidget* w : std::initializer_list<QWidget*>{restart, words, slider}) {
        column->addWidget(w);
    }
    shell.window.setCentralWidget(central);
    int restarts = 0;
    QObject::connect(restart, &QAbstractButton::clicked, restart, [&] { ++restarts; });
    // Counts the actions that fired. It is compared as a whole map, so one of the six firing when
    // it should not fails the case too.
    std::map<std::string, int> fired;
    for (const char* name :
         {"menu.mute", "menu.play", "menu.tuneUp", "menu.tuneDown", "menu.nextPart", "menu.previousPart"}) {
        // The name is captured by copy because the loop variable changes, while the map is shared
        // by reference.
        QObject::connect(shell.action(name), &QAction::triggered, &shell.window,
                         [&fired, name] { ++fired[name]; });
    }
    struct Case {
        const char* what;
        WindowPlace place;
        // Null means that nothing has the focus, and the key is then sent to the window itself.
        QWidget* focus;
        Qt::Key key;
        int restarts;
        int sliderValue;
        // Empty means the focused control used the key and none of the watched actions fired.
        std::map<std::string, int> fired;
    };
    const Case cases[] = {
        {"radio: Space on the focused button", WindowPlace::radio, restart, Qt::Key_Space, 1, 50, {}},
        {"radio: Return on the focused button", WindowPlace::radio, restart, Qt::Key_Return, 1, 50, {}},
        {"radio: Space with no focus", WindowPlace::radio, nullptr, Qt::Key_Space, 0, 50, {{"menu.mute", 1}}},
        {"radio: Space on a plain label",
         WindowPlace::radio,
         words,
         Qt::Key_Space,
         0,
         50,
         {{"menu.mute", 1}}},
        {"radio: Right on the focused slider", WindowPlace::radio, slider, Qt::Key_Right, 0, 51, {}},
        {"radio: Left on the focused slider", WindowPlace::radio, slider, Qt::Key_Left, 0, 49, {}},
        {"radio: Right on the focused button",
         WindowPlace::radio,
         restart,
         Qt::Key_Right,
         0,
         50,
         {{"menu.tuneUp", 1}}},
        {"radio: Left with no focus",
         WindowPlace::radio,
         nullptr,
         Qt::Key_Left,
         0,
         50,
         {{"menu.tuneDown", 1}}},
        {"library: Space on the focused button", WindowPlace::library, restart, Qt::Key_Space, 1, 50, {}},
        {"library: Space with no focus",
         WindowPlace::library,
         nullptr,
         Qt::Key_Space,
         0,
         50,
         {{"menu.play", 1}}},
        {"library: Right on the focused slider", WindowPlace::library, slider, Qt::Key_Right, 0, 51, {}},
        {"library: Right with no focus",
         WindowPlace::library,
         nullptr,
         Qt::Key_Right,
         0,
         50,
         {{"menu.nextPart", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shell.place(c.place);
        restarts = 0;
        slider->setValue(50);
        // Cleared and not set to zero: a map holding a name with count 0 would differ from the
        // empty map that the table expects.
        fired.clear();
        shell.window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shell.window));
        // Drops the focus left by the case before. Without this, a case with no focus would run
        // with the previous button or slider still focused.
        if (QWidget* focused = QApplication::focusWidget()) {
            focused->clearFocus();
        }
        if (c.focus != nullptr) {
            c.focus->setFocus();
            // Waits for the focus to arrive before sending the key, since the whole case turns on
            // which widget has it.
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == c.focus; }));
        }
        QTest::keyClick(c.focus != nullptr ? c.focus : &shell.window, c.key);
        shell.settle();
        EXPECT_EQ(restarts, c.restarts);
        EXPECT_EQ(slider->value(), c.sliderValue);
        EXPECT_EQ(fired, c.fired);
    }
}

TEST(ShellMenusTest, CommandsReachTheSessionAndTheWindow) {
    Shell shell;
    struct Case {
        const char* action;
        // Checked once the action has been triggered and the session has settled; it is true when
        // the command had its effect.
        std::function<bool(Shell&)> done;
    };
    const std::vector<Case> cases = {
        {"menu.about", [](Shell& s) { return s.commands["about"] == 1; }},
        {"menu.installCLITools", [](Shell& s) { return s.commands["installCLITools"] == 1; }},
        {"menu.preferences", [](Shell& s) { return s.commands["preferences"] == 1; }},
        {"menu.importCHIRP", [](Shell& s) { return s.commands["chooseCHIRP"] == 1; }},
        {"menu.quit", [](Shell& s) { return s.commands["quit"] == 1; }},
        {"menu.enterFrequency", [](Shell& s) { return s.session.fields().frequencyEntryShown; }},
        {"menu.clearMaxHold",
         [](Shell& s) {
             // One copy of the lines is kept because the two iterators of the search must come
             // from the same container.
             const auto lines = s.harness.log->lines();
             return s.session.fields().spectrum->hold.levelsDB.empty() &&
                    s.session.fields().spectrum->hold.rows == 0 &&
                    std::find(lines.begin(), lines.end(), "spectrum: max hold cleared") != lines.end();
         }},
        {"menu.maxHold", [](Shell& s) { return !s.session.fields().maxHold && !s.action("menu.maxHold")->isChecked(); }},
    };
    // A held trace for the clear to empty.
    shell.session.f_.spectrum->hold.fold(std::vector<float>{-90.0f, -40.0f, -95.0f});
    // Shows that there is something to clear: one fold makes one row. An empty trace from the
    // start would meet the two hold conditions without the command doing anything.
    ASSERT_EQ(shell.session.fields().spectrum->hold.rows, 1);
    for (const auto& c : cases) {
        // Triggered once per action on the one shared fixture, so the counters are expected to be
        // exactly 1.
        shell.action(c.action)->trigger();
        shell.settle();
        EXPECT_TRUE(c.done(shell)) << c.action;
    }
    // Go to… from the library: the radio, with the sidebar's filter focused.
    shell.place(WindowPlace::library);
    QTest::keyClick(shell.target(), Qt::Key_G, Qt::ControlModifier);
    shell.settle();
    EXPECT_EQ(shell.session.fields().place, WindowPlace::radio);
    EXPECT_TRUE(shell.session.fields().filterFocused);

    // The installer's item is off while an install runs, and Check for Updates while none can check.
    EXPECT_FALSE(shell.action("menu.checkForUpdates")->isEnabled());
    shell.installing = true;
    // Changing the flag does not touch the item by itself; the refresh makes the menus ask again.
    shell.menus->refresh();
    EXPECT_FALSE(shell.action("menu.installCLITools")->isEnabled());
    shell.installing = false;
    shell.menus->refresh();
    EXPECT_TRUE(shell.action("menu.installCLITools")->isEnabled());
}

// "Import CHIRP…" with the chooser stood in for: the export is read off the GUI thread and reported.
TEST(ShellMenusTest, ImportCHIRPThroughTheMenu) {
    Shell shell;
    const std::string exportFile = std::string(CORVANE_CHIRP_FIXTURES) + "/EU LPD and PMR Channels.csv";
    struct Case {
        const char* name;
        // No value stands for a chooser that was cancelled.
        std::optional<std::string> chosen;
        std::function<void(Shell&)> check;
    };
    const std::string fifo = shell.dir.path() + "/export.csv";
    // Nothing writes to this FIFO, and a plain blocking open for reading would wait for a writer.
    // The case therefore expects an error to come back, not a wait.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The order matters. The cancelled case expects an empty bookmark list, the export then fills
    // it, and the FIFO case checks that those bookmarks are still there after the refusal.
    const std::vector<Case> cases = {
        {"cancelled", std::nullopt,
         [](Shell& s) {
             EXPECT_EQ(s.session.fields().notice, std::nullopt);
             EXPECT_EQ(s.session.fields().lastError, std::nullopt);
             EXPECT_TRUE(s.session.fields().bookmarks.list().empty());
         }},
        {"the Debian chirp package's export", exportFile,
         [](Shell& s) {
             const auto& notice = s.session.fields().notice;
             // A fatal failure here leaves just this lambda, which is enough to keep the lines
             // below from reading an empty notice.
             ASSERT_TRUE(notice.has_value());
             // Searching backwards from position 0 can match just at the start, so this tests for
             // a prefix.
             EXPECT_EQ(notice->rfind("Imported ", 0), 0u) << *notice;
             EXPECT_NE(notice->find(" from EU LPD and PMR Channels.csv: "), std::string::npos) << *notice;
             EXPECT_FALSE(s.session.fields().bookmarks.list().empty());
         }},
        {"a FIFO is refused, nothing stored lost", fifo,
         [](Shell& s) {
             ASSERT_TRUE(s.session.fields().lastError.has_value());
             EXPECT_EQ(s.session.fields().lastError->code(), "CHIRP_UNREADABLE");
             EXPECT_FALSE(s.session.fields().bookmarks.list().empty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied so that the size check and index 0 below refer to this case's callback.
        shell.choosers.clear();
        // The wait below ends on a notice or an error, so one left over from the case before would
        // end it too early.
        shell.session.setNotice(std::nullopt);
        shell.session.setLastError(std::nullopt);
        shell.settle();
        shell.action("menu.importCHIRP")->trigger();
        ASSERT_EQ(shell.choosers.size(), 1u);
        shell.choosers[0](c.chosen);
        // A cancelled choice brings neither notice nor error, so its condition holds at once; the
        // settle afterwards runs whatever is queued before the check.
        ASSERT_TRUE(shell.harness.queue->runUntil([&] {
            const auto& f = shell.session.fields();
            return !c.chosen || f.lastError || f.notice;
        }));
        shell.settle();
        c.check(shell);
    }
}

TEST(ShellMenusTest, TheChooserTakesOneCSVFileAndWaitsForNothing) {
    QWidget parent;
    std::vector<std::optional<std::string>> answers;
    // The guarded pointer turns null when the dialog is destroyed, which the end of the test
    // relies on.
    QPointer<QFileDialog> dialog = ChirpChooser::open(&parent, [&](std::optional<std::string> p) { answers.push_back(p); });
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible()) << "opened, and open() has returned";
    EXPECT_EQ(dialog->nameFilters(), QStringList{"CSV files (*.csv)"});
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->reject();
    // Exactly one answer, and it holds no value: rejecting the dialog reports a cancelled choice
    // once.
    EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{std::nullopt}));
    // Deferred deletions normally wait for an event loop, and none runs here, so they are
    // delivered explicitly. After that the closed dialog must be gone, although its parent is
    // still alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
}

} // namespace
