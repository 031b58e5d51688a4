/*
 * Tests the app's control side end to end: which directories and command files are accepted, what
 * a state report holds, how simulated input reaches widgets, and how a stage is applied. The file
 * tests work in a temporary directory, while the others build the whole app offscreen over a
 * session whose queue is run by hand. Control therefore alternates between changing something,
 * letting the queue and Qt's events run, and then reading the result back. Failures are compared
 * as exact texts in most places, so rewording a message in the control code also means changing it
 * here. Several tests carry state from one table row to the next, which makes the order of those
 * rows part of the test.
 */
#include "Assistant/AssistantTranscript.hpp"
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "Library/tests/LibraryFixture.hpp"
#include "Session/AppSession.hpp"
#include "SessionHarness.hpp"
#include "Shell/CorvaneApp.hpp"
#include "Shell/MainWindow.hpp"
#include "Shell/MenuState.hpp"
#include "Shell/SettingsWindow.hpp"
#include "ThreadRefusals.hpp"
#include "TuneFakes.hpp"
#include "testing/control/CommandFile.hpp"
#include "testing/control/ControlActions.hpp"
#include "testing/control/ControlChannel.hpp"
#include "testing/control/ControlState.hpp"
#include "testing/control/FileWorker.hpp"
#include "testing/control/StageRunner.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::app {
namespace {

namespace fs = std::filesystem;
using testing::OpenSession;
using testing::SessionHarness;

// A temporary directory for one test, removed with its contents when the test leaves scope.
// mkdtemp writes the chosen name over the X characters, so the template has to be a writable array
// and not a pointer to a literal.
struct Scratch {
    fs::path dir;
    Scratch() {
        char name[] = "/tmp/corvane-driver-XXXXXX";
        dir = ::mkdtemp(name);
    }
    ~Scratch() { fs::remove_all(dir); }
};

// Keeps each log call as one "category: message" string, so tests can count exact lines and prove
// that something was said once and not on every poll.
struct Lines : Logger {
    std::vector<std::string> lines;
    void log(std::string_view category, std::string_view message) override {
        lines.push_back(std::string(category) + ": " + std::string(message));
    }
};

// Reads the mode of the path itself: lstat does not follow a symbolic link. The mask drops the
// file type bits and keeps the permissions, so a private directory gives 0700. A path that does
// not exist leaves the zeroed struct and gives 0, which fails a comparison with 0700.
mode_t modeOf(const fs::path& p) {
    struct stat info {};
    ::lstat(p.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(ControlDirectoryTest, OnlyAPrivateDirectoryOfThisUserTakesCommands) {
    Scratch s;
    // The open modes are set with chmod after mkdir, because the umask would otherwise strip the
    // write bits and leave nothing to refuse. The link points at the scratch directory, which is a
    // real directory, so that row is refused for being a link and not for its target.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* problem; // empty: taken
    } cases[] = {
        {"missing", [](const fs::path&) {}, ""},
        {"private", [](const fs::path& p) { ::mkdir(p.c_str(), 0700); }, ""},
        {"group", [](const fs::path& p) { ::mkdir(p.c_str(), 0700), ::chmod(p.c_str(), 0770); },
         "can be written by its group or by others"},
        {"world", [](const fs::path& p) { ::mkdir(p.c_str(), 0700), ::chmod(p.c_str(), 0703); },
         "can be written by its group or by others"},
        {"link", [&s](const fs::path& p) { fs::create_directory_symlink(s.dir, p); }, "is a symbolic link"},
        {"file", [](const fs::path& p) { std::ofstream(p) << "x"; }, "is not a directory"},
    };
    for (const auto& c : cases) {
        const fs::path p = s.dir / c.name;
        c.make(p);
        const std::string problem = ControlChannel::directoryProblem(p);
        // A taken directory must also have been prepared by the call: the "missing" row creates
        // nothing itself, yet both the directory and its "out" child have to exist with mode 0700
        // afterwards.
        if (*c.problem == '\0') {
            EXPECT_EQ(problem, "") << c.name;
            EXPECT_EQ(modeOf(p), 0700u) << c.name;
            EXPECT_EQ(modeOf(p / "out"), 0700u) << c.name;
        } else {
            // Only a part of the message is compared, and the whole text is printed when it does
            // not match.
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
        }
    }
    // An out directory left open is made private again.
    const fs::path again = s.dir / "again";
    ::mkdir(again.c_str(), 0700);
    ::mkdir((again / "out").c_str(), 0777);
    ::chmod((again / "out").c_str(), 0777);
    EXPECT_EQ(ControlChannel::directoryProblem(again), "");
    EXPECT_EQ(modeOf(again / "out"), 0700u);
}

// Adds bytes without a newline of its own, so a test can leave a line half written. It also resets
// the mode to 0600 on each call, which matters to a test that wants the file open to others: it
// has to chmod again after appending.
void append(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::app | std::ios::binary) << bytes;
    ::chmod(p.c_str(), 0600);
}

// Gives the id whether the line parsed as a command or was refused, so a test can tell which line
// was read without caring about its validity. A refusal that has no id gives -1.
int64_t idOf(const ControlCommand::Parsed& parsed) {
    if (const auto* c = std::get_if<ControlCommand>(&parsed)) {
        return c->id;
    }
    return std::get<ControlCommand::Refused>(parsed).id.value_or(-1);
}

TEST(ControlCommandFileTest, FollowsAppendsReplacementsAndRefusesUnsafeFiles) {
    Scratch s;
    Lines log;
    const fs::path file = s.dir / "commands.jsonl";
    CommandFile commands(file, log);
    // Polling before the file exists is a normal state and yields nothing.
    EXPECT_TRUE(commands.poll().empty());
    // One whole line and the start of a second. Only the line that has its newline may come out;
    // the rest has to be kept until a later append completes it, so command 2 arrives with the
    // next poll and command 1 is not repeated.
    append(file, "{\"id\":1,\"cmd\":\"state\"}\n{\"id\":2,");
    auto got = commands.poll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(idOf(got[0]), 1);
    append(file, "\"cmd\":\"quit\"}\n");
    got = commands.poll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(idOf(got[0]), 2);
    EXPECT_TRUE(commands.poll().empty());

    // Another file in its place is read from its start.
    const fs::path fresh = s.dir / "fresh";
    append(fresh, "{\"id\":3,\"cmd\":\"state\"}\n");
    // The rename puts a different file at the same path. Its one line is as long as the first line
    // already read from the old file, so a reader that kept its old offset would miss command 3.
    fs::rename(fresh, file);
    got = commands.poll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(idOf(got[0]), 3);
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(),
                         "control: commands.jsonl was replaced; reading it from its start"),
              1);
    // A shorter file too.
    { std::ofstream(file, std::ios::trunc) << "{\"id\":4,\"cmd\":\"state\"}\n"; }
    { std::ofstream(file, std::ios::trunc) << "{\"id\":5}\n"; }
    got = commands.poll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(idOf(got[0]), 5);

    // A line that never ends is one refusal without an id, and the next line is read.
    append(file, std::string(ControlLines::lineLimit + 10, 'x'));
    // The refusal comes as soon as the limit is passed, without waiting for a newline. Otherwise
    // an endless line would have to be held in memory.
    got = commands.poll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<ControlCommand::Refused>(got[0]),
              (ControlCommand::Refused{std::nullopt, "the line is not a command: longer than 1 MiB"}));
    // "tail" still belongs to the overlong line, so it must be dropped up to its newline without a
    // second refusal. Command 6 is then the only result.
    append(file, "tail\n{\"id\":6,\"cmd\":\"state\"}\n");
    got = commands.poll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(idOf(got[0]), 6);

    // Written by others, a link or a FIFO: not read, said once.
    ::chmod(file.c_str(), 0620);
    // This append sets the mode back to 0600, so the group write bit has to be given again before
    // polling.
    append(file, "{\"id\":7,\"cmd\":\"state\"}\n");
    ::chmod(file.c_str(), 0620);
    EXPECT_TRUE(commands.poll().empty());
    EXPECT_TRUE(commands.poll().empty());
    // Two polls met the same problem, and the count of one proves that the message is not repeated
    // while the problem lasts.
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(),
                         "control: commands.jsonl can be written by its group or by others; it is not read"),
              1);
    fs::remove(file);
    fs::create_symlink(s.dir / "elsewhere", file);
    EXPECT_TRUE(commands.poll().empty());
    fs::remove(file);
    // A FIFO opened for reading in the ordinary way blocks until a writer appears, and there is
    // none here. The poll has to come back regardless, or the test would hang.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_TRUE(commands.poll().empty());
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(),
                        "control: commands.jsonl is not a regular file; it is not read"),
              log.lines.end());
}

// The whole app over a session on the manual queue, its window shown offscreen.
struct App {
    // Members are destroyed in reverse order, so the app goes first and the harness whose services
    // the session was given goes last. Keep the harness declared at the top.
    SessionHarness harness;
    // Not owned: the session itself is moved into the app, and this pointer is taken before the
    // move so that tests can still reach it. It is valid as long as the app keeps the session.
    OpenSession* session = nullptr;
    std::unique_ptr<CorvaneApp> app;

    App() {
        auto open = std::make_unique<OpenSession>(harness.services());
        session = open.get();
        CorvaneApp::Options options;
        options.updater = std::make_unique<NoUpdater>();
        options.gate = {"/nowhere/bin", std::nullopt, {}};
        options.installPaths = {"/nowhere/bin/corv", "/nowhere/usr-local-bin/corv", "/nowhere/home/corv"};
        // Answers at once with no file, so no dialog can open and wait for a person.
        options.chooseCHIRP = [](auto done) { done(std::nullopt); };
        // A static setting, so it has to be made before the app builds its window.
        MainWindow::setSplashPending(false);
        app = std::make_unique<CorvaneApp>(std::move(open), std::move(options));
        app->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
        settle();
    }
    // Runs the work waiting on the manual queue first and then Qt's events, so that widgets catch
    // up with what the session changed. It is a single pass: work that the events put back on the
    // queue needs another call.
    void settle() {
        harness.queue->runQueued();
        QCoreApplication::processEvents();
    }
};

TEST(ControlStateTest, EveryFieldInTheViewsWords) {
    App a;
    OpenSession& s = *a.session;
    corvane::v1::Capture cap;
    cap.set_capture_id("cap_1");
    cap.set_device_id("dev_1");
    // The expected numbers below follow from these: the tuned frequency is the center plus the
    // channel's offset, 146,000,000 + 520,000 = 146,520,000 Hz, and the capture spans half the
    // sample rate to each side, 145,000,000 to 147,000,000 Hz.
    cap.set_center_hz(146'000'000);
    cap.set_sample_rate(2'000'000);
    corvane::v1::Channel ch;
    ch.set_channel_id("chan_1");
    ch.set_capture_id("cap_1");
    ch.set_offset_hz(520'000);
    ch.set_bandwidth_hz(12'500);
    ch.set_mode(corvane::v1::NFM);
    a.harness.holdLive(s, cap, ch);
    a.settle();

    // Taken before any row changes the session, for the checks after the loop on what must still
    // be empty.
    const ControlViewState before = ControlState::gather(*a.app);
    const struct {
        const char* field;
        std::function<void()> change; // none: the field as the live window shows it
        std::function<bool(const ControlViewState&)> holds;
    } cases[] = {
        {"place", nullptr, [](const auto& v) { return v.place == "radio"; }},
        {"tuned_hz", nullptr, [](const auto& v) { return v.tunedHz == 146'520'000u; }},
        {"mode", nullptr, [](const auto& v) { return v.mode == "NFM"; }},
        {"bandwidth_hz", nullptr, [](const auto& v) { return v.bandwidthHz == 12'500u; }},
        {"channel_id", nullptr, [](const auto& v) { return v.channelID == "chan_1"; }},
        {"capture_id", nullptr, [](const auto& v) { return v.captureID == "cap_1"; }},
        {"capture", nullptr,
         [](const auto& v) {
             return v.capture == ControlSpan{145'000'000, 147'000'000};
         }},
        {"band", nullptr, [](const auto& v) { return v.band.has_value() && !v.band->empty(); }},
        {"tuned_row", nullptr, [](const auto& v) { return v.tunedRow == v.band && v.tunedRows == 1; }},
        {"open_rows", nullptr, [](const auto& v) { return v.openRows.size() == 1; }},
        {"view", nullptr,
         [](const auto& v) {
             // Only asks that the visible range contains the tuned frequency, so a different
             // default zoom does not break the test.
             return v.view && v.view->loHz <= 146'520'000u && v.view->hiHz >= 146'520'000u;
         }},
        {"window", nullptr,
         [](const auto& v) {
             return v.window == ControlWindowSize{1360, 820, 900, 560};
         }},
        {"sort", nullptr, [](const auto& v) { return !v.sort.empty(); }},
        {"volume", nullptr, [](const auto& v) { return v.volume == 1.0; }},
        {"muted", nullptr, [](const auto& v) { return v.muted; }},
        {"inspector_shown", [&] { s.setInspectorShown(false); },
         [](const auto& v) { return !v.inspectorShown; }},
        {"filter_query", [&] { s.setFilterQuery("2m"); },
         [](const auto& v) { return v.filterQuery == "2m"; }},
        {"notices", [&] { s.setNotice(std::string("The radio is busy")); },
         [](const auto& v) { return v.notices == std::vector<std::string>{"The radio is busy"}; }},
        {"assistant_shown", [&] { s.setAssistantShown(true); },
         [&](const auto& v) {
             // The panel's record comes with the panel on screen (it needs a provider to show).
             const QWidget* panel = a.app->window().findChild<QWidget*>(QStringLiteral("assistant.panel"));
             // Holds in both situations: without a visible panel there must be no record, and with
             // one there must be. Asking for a record outright would tie the test to whether a
             // provider is set up.
             return v.assistantShown && v.assistant.has_value() == (panel != nullptr && panel->isVisible());
         }},
        {"settings_open", [&] { a.app->settings().show(); }, [](const auto& v) { return v.settingsOpen; }},
        {"place library", [&] { s.setPlace(WindowPlace::library); },
         [](const auto& v) { return v.place == "library"; }},
        {"selected_recording_channel", [&] { s.setSelectedRecordingChannel(std::string("rec_1")); },
         [](const auto& v) { return v.selectedRecordingChannel == "rec_1"; }},
    };
    // The rows share one app and their changes add up. The rows without a change therefore come
    // first, and "place" has to be checked as radio before a later row moves to the library.
    for (const auto& c : cases) {
        if (c.change) {
            c.change();
            a.settle();
        }
        EXPECT_TRUE(c.holds(ControlState::gather(*a.app))) << c.field;
    }
    // What no view of this window shows yet stays empty rather than invented.
    EXPECT_FALSE(before.heard || before.transport || before.tooltip || before.logNames || before.alert);
    EXPECT_TRUE(before.entries.empty() && before.hits.empty() && before.popover.empty());
    EXPECT_FALSE(before.settingsOpen || before.assistantShown || before.assistant.has_value());
    // Every state writes its 38 keys.
    EXPECT_EQ(nlohmann::json::parse(AppControl::encoded(ControlState::gather(*a.app))).size(), 38u);
}

TEST(ControlStateTest, RegionsComeFromTheirWidgets) {
    App a;
    const auto regions = ControlState::regions(a.app->window());
    // An assertion and not an expectation, because at() on the next line throws when the region is
    // absent.
    ASSERT_TRUE(regions.count(ShotRegion::window));
    EXPECT_EQ(regions.at(ShotRegion::window), (ShotRegions::Rect{0, 0, 1360, 820}));
    for (const ShotRegion r : {ShotRegion::toolbar, ShotRegion::sidebar, ShotRegion::spectrum,
                               ShotRegion::waterfall, ShotRegion::inspector}) {
        ASSERT_TRUE(regions.count(r)) << rawText(r);
        const auto& rect = regions.at(r);
        // Rectangles are relative to the window, whose own region starts at 0,0. Each part has to
        // lie wholly inside 1360 by 820, but its exact place is left free so that layout changes
        // do not fail here.
        EXPECT_TRUE(rect.x >= 0 && rect.y >= 0 && rect.x + rect.width <= 1360 && rect.y + rect.height <= 820)
            << rawText(r);
    }
    // The library is hidden on the radio: left out.
    EXPECT_FALSE(regions.count(ShotRegion::library));
    EXPECT_EQ(ControlState::windowNumber(a.app->window()), 0); // offscreen has no window numbers
}

TEST(ControlActionsTest, InputArrivesAsAPersonsDoes) {
    App a;
    MainWindow& w = a.app->window();
    // The window is the parent and deletes these widgets with itself. The object name is what the
    // actions look up, so the names below are the ids passed to them.
    auto* field = new QLineEdit(&w);
    field->setObjectName(QStringLiteral("test.field"));
    field->setGeometry(400, 300, 200, 24);
    auto* spin = new QSpinBox(&w);
    spin->setObjectName(QStringLiteral("test.spin"));
    spin->setGeometry(400, 340, 80, 24);
    auto* combo = new QComboBox(&w);
    combo->setObjectName(QStringLiteral("test.combo"));
    combo->addItems({QStringLiteral("AM"), QStringLiteral("NFM")});
    combo->setGeometry(400, 380, 80, 24);
    // Starts at -1, which is no item's index. Qt emits activated when a user chooses an item but
    // not when code sets the current index, so a value here shows that the pick went the way a
    // person's choice does.
    int picked = -1;
    QObject::connect(combo, &QComboBox::activated, [&](int i) { picked = i; });
    // Two fields with one name, to show that an ambiguous id is refused instead of one of them
    // being chosen.
    auto* twin = new QLineEdit(&w);
    twin->setObjectName(QStringLiteral("test.twin"));
    auto* twin2 = new QLineEdit(&w);
    twin2->setObjectName(QStringLiteral("test.twin"));
    for (QWidget* x : std::initializer_list<QWidget*>{field, spin, combo, twin, twin2}) {
        x->show();
    }
    // A widget has keyboard focus only while its window is the active one, so the hasFocus check
    // below depends on this.
    w.activateWindow();
    a.settle();

    using namespace ControlActions;
    // The press comes first because type and key name no target: they reach whatever has the
    // focus, which this step gives to the field.
    EXPECT_EQ(press(*a.app, "test.field").error, "");
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(type(*a.app, "2m \u00e9").error, "");
    EXPECT_EQ(field->text(), QString::fromUtf8("2m \u00e9"));
    // The last character takes two bytes in UTF-8. One backspace must remove it whole and leave
    // "2m " with its space.
    EXPECT_EQ(key(*a.app, *KeyChord::parse("backspace")).error, "");
    EXPECT_EQ(field->text(), QStringLiteral("2m "));
    // A new spin box holds 0 and steps by 1, so one step up gives 1.
    EXPECT_EQ(adjust(*a.app, "test.spin", true).error, "");
    EXPECT_EQ(spin->value(), 1);
    EXPECT_EQ(pick(*a.app, "test.combo", "NFM").error, "");
    EXPECT_EQ(picked, 1);
    EXPECT_EQ(pick(*a.app, "test.combo", "WFM").error, "test.combo has no item WFM");
    EXPECT_EQ(press(*a.app, "nothing.here").error, "no element nothing.here is on screen");
    EXPECT_EQ(press(*a.app, "test.twin").error, "2 elements are called test.twin");
    // x = 5000 lies far beyond the window's width. The next click, at 410,310, falls inside the
    // field, which covers 400 to 600 across and 300 to 324 down.
    EXPECT_EQ(click(*a.app, ControlCommand::Point{5000, 5}, false).error,
              "the point 5000,5 is outside the window");
    EXPECT_EQ(click(*a.app, ControlCommand::Point{410, 310}, false).error, "");

    // Keys go through the window's shortcut map: ctrl+2 is the menu's Library.
    EXPECT_EQ(key(*a.app, *KeyChord::parse("ctrl+2")).error, "");
    a.settle();
    EXPECT_EQ(a.session->fields().place, WindowPlace::library);
    EXPECT_EQ(menu(*a.app, "View > Nowhere", false).error, "no menu item View > Nowhere");
    // With true the item is described and not triggered: the result carries its title and a list
    // of items. The path also works without spaces around the ">".
    const Done read = menu(*a.app, "View>Zoom In", true);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.result.member("title")->get<std::string>(), "Zoom In");
    EXPECT_TRUE(read.result.member("items")->is_array());
    // A disabled item refuses: Check for Updates has no updater on Linux.
    QAction* updates = a.app->menus().action(QStringLiteral("menu.checkForUpdates"));
    ASSERT_NE(updates, nullptr);
    ASSERT_FALSE(updates->isEnabled());
    // The path is built from the live menu bar, so the test does not depend on which menu holds
    // the item. The "&" marks that Qt uses for mnemonics are removed, since paths are written as a
    // person reads them.
    std::string path;
    for (QAction* top : w.menuBar()->actions()) {
        if (top->menu() != nullptr && top->menu()->actions().contains(updates)) {
            path = (top->text().remove(QLatin1Char('&')) + QStringLiteral(">") +
                    updates->text().remove(QLatin1Char('&')))
                       .toStdString();
        }
    }
    EXPECT_EQ(menu(*a.app, path, false).error, "menu item " + path + " is disabled");
    const Done tree = ControlActions::tree(*a.app, ControlCommand::TreeWindow::main);
    ASSERT_EQ(tree.error, "");
    EXPECT_EQ(tree.result.member("id")->get<std::string>(), "MainWindow");
    EXPECT_EQ(ControlActions::tree(*a.app, ControlCommand::TreeWindow::sheet).error,
              "no sheet window is open");
}

// The texts of the tree's nodes of that id, in the tree's order.
void treeTextsOf(const nlohmann::json& node, const std::string& id, std::vector<std::string>& out) {
    if (node.at("id").get<std::string>() == id) {
        out.push_back(node.at("text").get<std::string>());
    }
    for (const nlohmann::json& child : node.at("children")) {
        treeTextsOf(child, id, out);
    }
}

// The tree reads what each kind of text widget shows: a turn's words are a rich text field.
TEST(ControlActionsTest, TheTreeReadsTheWordsOfEveryTextWidget) {
    App a;
    MainWindow& w = a.app->window();
    // Both turns are placed on the same spot, one over the other. The tree still has to give the
    // words of both, as it reads widgets and not what is visible in pixels.
    const auto turn = [&](const char* id, corvane::v1::Role role, const char* words) {
        corvane::v1::Turn t;
        t.set_turn_id(id);
        t.set_role(role);
        t.set_text(words);
        auto* view = new TurnView(TurnRow(t), &w);
        view->setGeometry(400, 300, 300, 80);
        view->show();
    };
    turn("t1", corvane::v1::ROLE_USER, "what is on 2m?");
    turn("t2", corvane::v1::ROLE_ASSISTANT, "Two repeaters are busy.\nThe second one fades.");
    auto* rich = new QTextEdit(&w);
    rich->setObjectName(QStringLiteral("test.rich"));
    // The expected text is "Loud and clear": the words without their markup.
    rich->setHtml(QStringLiteral("<p><b>Loud</b> and clear</p>"));
    auto* spin = new QSpinBox(&w);
    spin->setObjectName(QStringLiteral("test.spin"));
    // The suffix is part of what the box shows, so the tree must say "12 dB" and not the bare
    // value 12.
    spin->setSuffix(QStringLiteral(" dB"));
    spin->setValue(12);
    auto* plain = new QPlainTextEdit(&w);
    plain->setObjectName(QStringLiteral("test.plain"));
    plain->setPlainText(QStringLiteral("a log line"));
    for (QWidget* x : std::initializer_list<QWidget*>{rich, spin, plain}) {
        x->show();
    }
    a.settle();

    const ControlActions::Done tree = ControlActions::tree(*a.app, ControlCommand::TreeWindow::main);
    ASSERT_EQ(tree.error, "");
    // An id can belong to several widgets, so each row lists all its texts in tree order. The two
    // turns share one id and are expected in the order they were made.
    const struct {
        const char* id;
        std::vector<std::string> texts;
    } cases[] = {
        {"assistant.turn.text", {"what is on 2m?", "Two repeaters are busy.\nThe second one fades."}},
        {"test.rich", {"Loud and clear"}},
        {"test.spin", {"12 dB"}},
        {"test.plain", {"a log line"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> texts;
        treeTextsOf(tree.result.node(), c.id, texts);
        EXPECT_EQ(texts, c.texts) << c.id;
    }
}

// A file worker whose thread cannot start fails in words naming the thread.
TEST(FileWorkerStart, AThreadThatCannotStartIsNamedInTheFailure) {
    for (const auto& refusal : corvane::testing::threadRefusals()) {
        SCOPED_TRACE(refusal.name);
        try {
            // The second argument takes the place of starting the thread. The refusal is expected
            // to throw before the jthread is made, so the constructor has to fail; reaching the
            // line after it is itself a test failure.
            FileWorker files("corvane.stage", [&](std::function<void(std::stop_token)> entry) {
                refusal.refuse();
                return std::jthread(std::move(entry));
            });
            ADD_FAILURE() << "made without its thread";
        } catch (const std::runtime_error& e) {
            // The type alone would prove little, because std::system_error, which a failed thread
            // start throws, is also a runtime_error. The text shows that the worker added the
            // thread's name to the cause.
            EXPECT_EQ(std::string(e.what()), "the thread corvane.stage could not start: " + refusal.what);
        }
    }
}

// A stage runner over the whole app; run() waits out a stage's settle and gives its problem.
struct Staging {
    App a;
    Lines log;
    FileWorker files{"corvane.stage"};
    // Built from the three members above it, so it has to stay last: it is then constructed after
    // them and destroyed before them.
    StageRunner runner{*a.app, log, files};

    std::string run(const ShotStage& stage) {
        std::optional<std::string> problem;
        // The answer comes through a callback, possibly after this call has returned. An empty
        // string in it means success, while an unset value means that nothing has answered yet.
        runner.apply(stage, [&](std::string p) { problem = std::move(p); });
        // The settle is a timer on the GUI thread: wait for it without a nested loop of our own.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            // The manual queue does not run by itself, so each check of the wait also runs it.
            // Without this, a stage that depends on queued work would never finish.
            a.harness.queue->runQueued();
            return problem.has_value();
        }));
        a.settle();
        // "no answer" keeps a wait that ran out apart from the empty string of a stage that
        // succeeded.
        return problem.value_or("no answer");
    }
};

TEST(StageRunnerTest, EachFieldThroughTheSessionsOwnOperation) {
    Staging st;
    App& a = st.a;
    // Copied as a string, because the stage that follows changes the session's fields.
    const std::string band = a.session->fields().bands.front().id();
    ShotStage stage;
    stage.window = ShotStage::WindowSize{1200, 700};
    stage.place = ShotStage::Place::library;
    stage.inspector = false;
    stage.expandedBand = band;
    stage.zoom = 200'000;
    stage.settle = 0.05;
    EXPECT_EQ(st.run(stage), "");
    const auto& f = a.session->fields();
    EXPECT_EQ(a.app->window().size(), QSize(1200, 700));
    EXPECT_EQ(f.place, WindowPlace::library);
    EXPECT_FALSE(f.inspectorShown);
    EXPECT_EQ(f.expandedBandID, band);
    EXPECT_EQ(f.viewSpanHz, 200'000u);

    ShotStage unknown;
    // A name that matches nothing must come back as a problem that gives the stage's key and the
    // name, so a mistyped stage is not passed over silently.
    unknown.channelsPicker = "no such band";
    EXPECT_EQ(st.run(unknown), "channels_picker names no band: no such band");
    ShotStage noBookmark;
    noBookmark.selectBookmark = "Nobody";
    EXPECT_EQ(st.run(noBookmark), "select_bookmark names no bookmark: Nobody");
}

TEST(StageRunnerTest, PartsAreSelectedAndPlayedAsThePageNumbersThem) {
    using namespace std::chrono_literals;
    Staging st;
    App& a = st.a;
    OpenSession& s = *a.session;
    tools::testing::TuneFake fake;
    // Points the session at the fake's socket, so that playback requests are recorded there and
    // can be counted by the checks below.
    s.f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
    // One channel: three parts two hours ago (rows 0 to 2), two parts 40 days ago under "Earlier",
    // whose day is closed (rows 3 and 4).
    const auto t = s.wallNow() - 2h;
    const auto today = testing::fixtureRecording("job_a", 446'162'500, t, {{0, 10}, {20, 8}, {40, 5}});
    const auto earlier = testing::fixtureRecording("job_c", 446'162'500, t - 24h * 40, {{0, 6}, {10, 6}});
    s.setRecordings({today.summary, earlier.summary});
    s.setManifests({{"job_a", today.manifest}, {"job_c", earlier.manifest}});
    a.settle();
    // Gives every start since the fake was made, not just those of the last stage. A row that
    // should start nothing therefore expects the same list as the row before it.
    const auto starts = [&] {
        std::vector<std::string> uris;
        for (const auto& r : fake.playbackStarts()) {
            uris.push_back(r.resource_uri());
        }
        return uris;
    };

    // Part numbers in these addresses count from 1 while page rows count from 0 across all days.
    // Row 1 is job_a/2, and row 4, after the three parts of job_a and the first of job_c, is
    // job_c/2.
    const std::string a1 = "corv://recordings/job_a/1", a2 = "corv://recordings/job_a/2",
                      c2 = "corv://recordings/job_c/2";
    // The rows run in order on one session. "play alone" plays c2 because the row before it
    // selected that part, and "already playing" expects no new start because a1 was started just
    // before. Row 5 is one past the last, 4: it reports a problem, keeps the selection and starts
    // nothing although play is set.
    const struct {
        const char* name;
        std::optional<int64_t> select;
        bool play;
        const char* problem;
        std::string selected;             // the selected part afterwards
        std::vector<std::string> started; // every playback start so far
    } cases[] = {
        {"select alone", 1, false, "", a2, {}},
        {"select in a closed day", 4, false, "", c2, {}},
        // The player bar's part: the selected one while nothing plays.
        {"play alone", std::nullopt, true, "", c2, {c2}},
        {"select and play", 0, true, "", a1, {c2, a1}},
        {"already playing", 0, true, "", a1, {c2, a1}},
        {"past the last row", 5, true, "select_part names no part row: 5", a1, {c2, a1}},
    };
    for (const auto& c : cases) {
        ShotStage stage;
        stage.place = ShotStage::Place::library;
        stage.selectPart = c.select;
        stage.playPart = c.play;
        stage.settle = 0.05;
        EXPECT_EQ(st.run(stage), c.problem) << c.name;
        EXPECT_EQ(s.fields().selectedPartURI, c.selected) << c.name;
        EXPECT_EQ(starts(), c.started) << c.name;
        // The part shown as playing must be the last one started, also after a stage that was
        // refused.
        if (!c.started.empty()) {
            EXPECT_EQ(s.fields().partPlayback.playingURI, std::optional(c.started.back())) << c.name;
        }
    }
    // Selecting a row of a closed day opened that day, as a click on its "Earlier" row does.
    const auto days = s.pageDays(*s.selectedChannel());
    ASSERT_EQ(days.size(), 2u);
    EXPECT_TRUE(days.back().earlier);
    // Exactly one day is listed as opened, the earlier one, so selecting rows of the recent day
    // added nothing.
    EXPECT_EQ(s.fields().openedDays, std::set<std::string>{days.back().id});

    // Without a selected channel's page there is no row to take.
    s.setPlace(WindowPlace::radio);
    s.setRecordings({});
    a.settle();
    ShotStage none;
    none.selectPart = 0;
    EXPECT_EQ(st.run(none), "select_part names no part row: 0");
    ShotStage nothingToPlay;
    nothingToPlay.playPart = true;
    // Both sources of a part have to be emptied: one that is playing, left over from the rows
    // above, and the selected one. With either still there, play_part would have something to
    // play.
    s.store(Field::partPlayback, s.f_.partPlayback, PartPlayback());
    s.setSelectedPartURI(std::nullopt);
    EXPECT_EQ(st.run(nothingToPlay), "play_part finds no part to play");
    // The fake is declared after the staging and so is destroyed before it. The session is stopped
    // here, while the fake still exists.
    s.stop();
}

TEST(StageRunnerTest, HidingTheEngineLabelKeepsTheUpdateStripAwayUntilTheNextStage) {
    Staging st;
    App& a = st.a;
    OpenSession& s = *a.session;
    auto* strip = a.app->window().findChild<QWidget*>(QStringLiteral("EngineUpdateStrip"));
    ASSERT_NE(strip, nullptr);
    // Sets the pending flag as if an update had just been noticed. It settles twice, so that work
    // queued by the first pass is also done before the strip is looked at.
    const auto updateNoticed = [&] {
        s.store(Field::engineUpdatePending, s.f_.engineUpdatePending, true);
        a.settle();
        a.settle();
    };
    updateNoticed();
    // The strip has to show without any stage first; otherwise the later checks that it is hidden
    // would pass for the wrong reason.
    ASSERT_TRUE(strip->isVisible());

    ShotStage hide;
    hide.hideEngineLabel = true;
    EXPECT_EQ(st.run(hide), "");
    // The flag itself is cleared too, not just the widget hidden.
    EXPECT_FALSE(s.fields().engineUpdatePending);
    EXPECT_FALSE(strip->isVisible());
    // An update noticed later in the run stays dismissed.
    updateNoticed();
    EXPECT_FALSE(strip->isVisible());
    // A stage that does not hide it lets the next one show.
    EXPECT_EQ(st.run(ShotStage()), "");
    // The plain stage ends the hiding but does not bring back an update that was already
    // dismissed. The strip appears only with the next notice.
    EXPECT_FALSE(strip->isVisible());
    updateNoticed();
    EXPECT_TRUE(strip->isVisible());
}

} // namespace
} // namespace corvane::app
