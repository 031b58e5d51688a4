// The library place in the whole window, offscreen, against a real corvaned --no-hardware --no-audio
// playing the demo recording, with corv as another terminal. Every wait has a generous bound.
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "DemoDaemon.hpp"
#include "Library/ChannelList.hpp"
#include "Library/LibraryBody.hpp"
#include "Library/LibraryInspector.hpp"
#include "Library/LibrarySidebar.hpp"
#include "Library/PageModel.hpp"
#include "Library/PageView.hpp"
#include "Library/PlayerBar.hpp"
#include "Library/RecordingsPage.hpp"
#include "ManualMainQueue.hpp"
#include "Session/AppLog.hpp"
#include "SessionHarness.hpp"
#include "Shell/MainWindow.hpp"
#include "Shell/MenuState.hpp"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>

#include <unistd.h>

#include <filesystem>
#include <thread>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using corvane::tools::testing::DaemonProcess;
using testing::fileText;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kBound = 180s;

struct LibraryE2E : ::testing::Test {
    std::unique_ptr<DaemonProcess> daemon;
    std::shared_ptr<DaemonConnection> other;
    std::string corv;
    std::string appLog;
    std::unique_ptr<testing::SessionHarness> harness;
    testing::OpenSession* s = nullptr;

    void SetUp() override {
        const auto program = DaemonProcess::program();
        if (!program) {
            GTEST_SKIP() << "no corvaned in the build tree";
        }
        corv = (std::filesystem::path(*program).parent_path() / "corv").string();
        if (!std::filesystem::exists(corv)) {
            GTEST_SKIP() << "no corv beside " << *program;
        }
        daemon = std::make_unique<DaemonProcess>(*program);
        other = DaemonConnection::open(daemon->socketPath(), ClientIdentity::fresh("cli", "library-e2e"));
        const std::string stem = daemon->dir() + "/demo";
        std::string out;
        ASSERT_EQ(testing::makeDemoRecording(*daemon, CORVANE_MAKE_DEMO_IQ, stem, "12", &out), 0) << out;
        // The demo as an IQ-file radio with a capture around its voice channels, as another client left it.
        v1::AttachFileDeviceRequest attach;
        attach.set_path(stem + ".cf32");
        attach.set_loop(true);
        const auto device = control<v1::DeviceDescriptor>(attach, &v1::Control::Stub::AttachFileDevice);
        v1::CreateCaptureRequest create;
        create.set_device_id(device.device_id());
        create.set_center_hz(446'100'000);
        control<v1::Capture>(create, &v1::Control::Stub::CreateCapture);
        appLog = daemon->dir() + "/state/Corvane/app.log";

        harness = std::make_unique<testing::SessionHarness>();
        harness->queue = std::make_shared<testing::ManualMainQueue>(testing::ManualMainQueue::Time::real);
        // Level graphs read their files on a thread of their own, as in the app.
        harness->files = std::make_shared<CallPool>(1, "corvane.files");
        harness->environment = {{"HOME", daemon->dir() + "/home"},
                                {"XDG_STATE_HOME", daemon->dir() + "/state"},
                                {"CORVANE_SOCKET", daemon->socketPath()},
                                {"CORVANE_BOOKMARKS", daemon->dir() + "/bookmarks/bookmarks.json"}};
        Services services = harness->services();
        services.log = std::make_shared<AppLog>(appLog, AppLog::Outputs{STDERR_FILENO, false});
        harness->session = std::make_unique<testing::OpenSession>(services);
        s = static_cast<testing::OpenSession*>(harness->session.get());
        PageView::scrollMilliseconds() = 0;
    }
    void TearDown() override {
        if (s != nullptr) {
            s->stop();
        }
        harness.reset();
        if (HasFailure() && daemon) {
            std::cerr << "---- app.log ----\n" << fileText(appLog) << "---- daemon output ----\n" << daemon->output();
        }
    }
    template <class Resp, class Req, class Call> Resp control(const Req& req, Call call) {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + kBound);
        Resp out;
        const grpc::Status status = (other->control().*call)(&context, req, &out);
        EXPECT_TRUE(status.ok()) << status.error_message();
        return out;
    }
    // Runs the session's queue and the window's events until done holds.
    bool runUntil(const std::function<bool()>& done) {
        return harness->queue->runUntil(
            [&] {
                QApplication::processEvents();
                return done();
            },
            kBound);
    }
    int corvRun(const std::vector<std::string>& args, std::string* out) {
        std::vector<std::string> all = {corv};
        all.insert(all.end(), args.begin(), args.end());
        return testing::runBeside(*daemon, all, out, 120s);
    }
    static QString plain(const QString& tip) {
        return QTextDocumentFragment::fromHtml(tip).toPlainText().replace(QChar(0xA0), QLatin1Char(' '));
    }
};

TEST_F(LibraryE2E, ARecordingFromAnotherTerminalShowsPlaysAndIsDeletedFromTheInspector) {
    MainWindow::setSplashPending(false);
    auto running = s->start();
    MainWindow window(*s);
    window.setReduceMotion(false);
    // The menus as the app makes them, for Space; none of their other commands is used here.
    MenuState::Commands commands;
    commands.canCheckForUpdates = [] { return false; };
    commands.installingCLITools = [] { return false; };
    MenuState menus(*s, window, std::move(commands));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(runUntil([&] { return s->fields().connection.status == MirrorConnection::Status::live; }));
    auto* place = window.findChild<QWidget*>(QStringLiteral("toolbar.place.library"));
    ASSERT_NE(place, nullptr);
    QTest::mouseClick(place, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return s->fields().place == WindowPlace::library; }));
    auto* body = dynamic_cast<LibraryBody*>(window.findChild<QWidget*>(QStringLiteral("LibraryBody")));
    ASSERT_NE(body, nullptr);

    // Another terminal records the channel for 15 s while the demo keys it on and off.
    std::string recordOut;
    int recordStatus = -1;
    std::thread terminal([&] { recordStatus = corvRun({"record", "446.1625", "--gate", "squelch", "--for", "15s"}, &recordOut); });
    const QString channelID = QStringLiteral("library.channel.446162500");
    auto* sidebar = body->sidebar();
    const auto model = [&] { return static_cast<const ChannelListModel*>(sidebar->list()->model()); };
    const bool listed = runUntil([&] {
        const auto& shown = model()->channels();
        return !sidebar->list()->rectOf(channelID).isEmpty() && !shown.empty() && shown.front().running;
    });
    if (!listed) {
        terminal.join();
        FAIL() << "the channel never showed recording: " << recordOut;
    }
    // Picked, its page lists part rows, and the rows in view get their level graphs.
    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {}, sidebar->list()->rectOf(channelID).center());
    auto* page = body->page();
    const bool rows = runUntil([&] { return !page->list()->rectOf(QStringLiteral("library.part.0")).isEmpty(); });
    if (!rows) {
        terminal.join();
        FAIL() << "no part row: " << recordOut;
    }
    const auto firstRow = [&]() -> std::string {
        for (const PageItem& i : page->model().items()) {
            if (i.kind == PageItem::Kind::partRow) {
                return page->model().partRow(i)->uri;
            }
        }
        return {};
    };
    const auto graphed = [&] {
        const auto it = s->fields().levelGraphs.find(firstRow());
        return it != s->fields().levelGraphs.end() && !it->second.empty();
    };
    EXPECT_TRUE(harness->queue->runUntil(
        [&] {
            QApplication::processEvents();
            return graphed();
        },
        30s))
        << "no level graph for " << firstRow() << " (" << s->fields().levelGraphLoads.size() << " loading)";

    // A click at the row's centre selects and plays that part through the daemon. (The session reads
    // a running recording's manifest again only when its job changes, so its parts show once the
    // job ended; the refusal while it runs is held by the view tests.)
    QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {},
                      page->list()->rectOf(QStringLiteral("library.part.0")).center());
    // The daemon lists the app's playback; the player offers Pause, and Space pauses it.
    EXPECT_TRUE(runUntil([&] { return s->playback().has_value() && !s->playback()->paused(); })) << fileText(appLog);
    EXPECT_TRUE(runUntil([&] { return body->player()->play()->toolTip() == QStringLiteral("Pause"); }));
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_TRUE(runUntil([&] { return s->playback().has_value() && s->playback()->paused(); })) << fileText(appLog);
    EXPECT_TRUE(runUntil([&] { return body->player()->play()->toolTip() == QStringLiteral("Play"); }));
    terminal.join();
    ASSERT_EQ(recordStatus, 0) << recordOut;

    // Ended: Delete in the alert removes it; corv no longer lists it and the page says so.
    ASSERT_TRUE(runUntil([&] {
        auto* remove = body->findChild<QPushButton*>(QStringLiteral("library.inspector.delete"));
        return remove != nullptr && remove->isEnabled();
    }));
    const auto inspected = s->inspectedPart();
    ASSERT_TRUE(inspected);
    const std::string uri = inspected->group.uri;
    QTest::mouseClick(body->findChild<QPushButton*>(QStringLiteral("library.inspector.delete")), Qt::LeftButton);
    QMessageBox* alert = body->inspector()->deleteAlert();
    ASSERT_NE(alert, nullptr);
    QTest::mouseClick(alert->findChild<QPushButton*>(QStringLiteral("library.alert.delete")), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return page->notice()->isVisible(); })) << fileText(appLog);
    EXPECT_TRUE(page->notice()->text().startsWith(QStringLiteral("Nothing is kept on this channel any more.")));
    std::string out;
    ASSERT_EQ(corvRun({"recordings", "--json"}, &out), 0) << out;
    EXPECT_EQ(out.find(uri), std::string::npos) << out;

    s->stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}

} // namespace
} // namespace corvane::app
