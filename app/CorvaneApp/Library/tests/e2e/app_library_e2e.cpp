// The library place in the whole window, offscreen, against a real corvaned --no-hardware --no-audio
// playing the demo recording, with corv as another terminal. Every wait has a generous bound.
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Recordings/RecordingManifest.hpp"
#include "CorvaneClient/Recordings/SpeechRecords.hpp"
#include "CorvaneClient/Text/SecretText.hpp"
#include "DemoDaemon.hpp"
#include "FakeSavePanel.hpp"
#include "FakeTranscription.hpp"
#include "Library/ChannelList.hpp"
#include "Library/LibraryBody.hpp"
#include "Library/LibraryInspector.hpp"
#include "Library/LibrarySidebar.hpp"
#include "Library/PageModel.hpp"
#include "Library/PageView.hpp"
#include "Library/PlayerBar.hpp"
#include "Radio/Transport/VolumeControl.hpp"
#include "Library/RecordingsPage.hpp"
#include "Library/SpeechActions.hpp"
#include "Library/SpeechDialogs.hpp"
#include "ManualMainQueue.hpp"
#include "Session/AppLog.hpp"
#include "SessionHarness.hpp"
#include "SliderDrag.hpp"
#include "Shell/MainWindow.hpp"
#include "Shell/MenuState.hpp"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <set>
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
    // The toolbar's Library place clicked: the library's body once the window shows it, else null.
    LibraryBody* toLibrary(MainWindow& window) {
        auto* place = window.findChild<QWidget*>(QStringLiteral("toolbar.place.library"));
        if (place == nullptr) {
            ADD_FAILURE() << "no toolbar.place.library";
            return nullptr;
        }
        QTest::mouseClick(place, Qt::LeftButton);
        if (!runUntil([&] { return s->fields().place == WindowPlace::library; })) {
            ADD_FAILURE() << "the library never showed";
            return nullptr;
        }
        return dynamic_cast<LibraryBody*>(window.findChild<QWidget*>(QStringLiteral("LibraryBody")));
    }
    // A click on the sidebar's row of that channel, once it is listed; false when it never is.
    bool pickChannel(LibraryBody* body, const QString& channelID) {
        auto* list = body->sidebar()->list();
        if (!runUntil([&] { return !list->rectOf(channelID).isEmpty(); })) {
            return false;
        }
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rectOf(channelID).center());
        return true;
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
    LibraryBody* body = toLibrary(window);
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

// The player bar's volume is the live audio's: a drag there moves the volume of the window's own
// sink, which corv reads; the part played next plays at it while the live sink is held, and the
// control says so.
TEST_F(LibraryE2E, ThePlayerBarsVolumeMovesTheLiveSinkCorvReadsAndThePartPlaysAtIt) {
    MainWindow::setSplashPending(false);
    auto running = s->start();
    MainWindow window(*s);
    window.setReduceMotion(false);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(runUntil([&] { return s->fields().connection.status == MirrorConnection::Status::live; }));
    // Another terminal records the voice channel for 10 s, and the window listens to it.
    std::string recordOut;
    int recordStatus = -1;
    std::atomic<bool> recorded = false;
    std::thread terminal([&] {
        recordStatus = corvRun({"record", "446.1625", "--for", "10s"}, &recordOut);
        recorded = true;
        harness->queue->post([] {}); // wakes the wait below
    });
    ASSERT_TRUE(runUntil([&] { return s->fields().heldCapture.id.has_value(); })) << fileText(appLog);
    s->tune(446'162'500, false);
    const bool listening = runUntil([&] { return s->sink().has_value(); });
    const bool ended = runUntil([&] { return recorded.load(); });
    terminal.join();
    ASSERT_TRUE(listening) << fileText(appLog);
    ASSERT_TRUE(ended);
    ASSERT_EQ(recordStatus, 0) << recordOut;
    const std::string sinkID = s->sink()->sink_id();

    LibraryBody* body = toLibrary(window);
    ASSERT_NE(body, nullptr);
    auto* slider = body->findChild<QSlider*>(QStringLiteral("player.volume"));
    auto* caption = body->findChild<QLabel*>(QStringLiteral("player.volume.caption"));
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(caption, nullptr);
    ASSERT_TRUE(runUntil([&] { return slider->isEnabled(); }));
    EXPECT_TRUE(caption->accessibleName().endsWith(QStringLiteral(" · live")))
        << caption->accessibleName().toStdString();

    // A quarter along: the daemon's sink takes the volume, as another terminal reads it.
    testing::dragSlider(slider, slider->width() / 4);
    const double dragged = s->fields().volume;
    ASSERT_GT(dragged, 0.05);
    ASSERT_LT(dragged, 0.5);
    const auto sinkVolume = [&]() -> std::optional<double> {
        std::string out;
        if (corvRun({"state", "--json"}, &out) != 0) {
            return std::nullopt;
        }
        const auto st = nlohmann::json::parse(out, nullptr, false);
        for (const auto& k : st.value("sinks", nlohmann::json::array())) {
            if (k.value("sinkId", std::string()) == sinkID && k.contains("systemAudio")) {
                return k["systemAudio"].value("volume", -1.0);
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(runUntil([&] {
        const auto v = sinkVolume();
        return v && std::abs(*v - dragged) < 1e-6;
    })) << "corv reads "
        << sinkVolume().value_or(-1) << ", dragged to " << dragged;
    EXPECT_TRUE(runUntil([&] { return std::lround(dragged * VolumeControl::steps) == slider->value(); }));

    // The recording's part, played from its row: at that volume, the live sink held meanwhile.
    ASSERT_TRUE(pickChannel(body, QStringLiteral("library.channel.446162500"))) << fileText(appLog);
    auto* page = body->page();
    ASSERT_TRUE(runUntil([&] { return !page->list()->rectOf(QStringLiteral("library.part.0")).isEmpty(); }));
    QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {},
                      page->list()->rectOf(QStringLiteral("library.part.0")).center());
    ASSERT_TRUE(runUntil([&] { return s->playback().has_value(); })) << fileText(appLog);
    EXPECT_TRUE(runUntil([&] {
        return caption->accessibleName() == QStringLiteral("live radio held while this plays") &&
               !slider->isEnabled();
    })) << caption->accessibleName().toStdString();
    std::string out;
    ASSERT_EQ(corvRun({"state", "--json"}, &out), 0) << out;
    const auto st = nlohmann::json::parse(out, nullptr, false);
    ASSERT_EQ(st.value("playbacks", nlohmann::json::array()).size(), 1u) << out;
    EXPECT_NEAR(st["playbacks"][0].value("volume", -1.0), dragged, 1e-6) << out;

    s->stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}

#if defined(CORVANE_SERVE_FAKE_PROVIDER) && defined(CORVANE_FAKE_PROVIDER_DIR)
// The speech decoder against fake_provider.py's transcription service on 127.0.0.1, named by an openai
// key's endpoint: a part row's menu asks, the confirmation sends, and the words come back under
// their parts; corv is the other terminal that made the recording and lists the records.
TEST_F(LibraryE2E, APartRowsMenuTranscribesTheRecordingAndExportsItsWordsAsSRT) {
    const std::string words = "CQ CQ this is N0CALL";
    const std::string key = "sk-e2e-library-transcribe-0123456789";
    const auto provider = testing::FakeTranscription::start(
        CORVANE_SERVE_FAKE_PROVIDER, CORVANE_FAKE_PROVIDER_DIR, daemon->dir() + "/provider.log", words, key);
    ASSERT_TRUE(provider.url.starts_with("http://127.0.0.1:")) << provider.url;
    // A squelch-gated recording another terminal made before the app started, a part an over: across
    // the demo's loop the voice keys up again within the pre-roll of the last part's end.
    std::string recordOut;
    ASSERT_EQ(
        corvRun({"record", "446.1625", "--gate", "squelch", "--hang", "500ms", "--for", "15s"}, &recordOut),
        0)
        << recordOut;

    MainWindow::setSplashPending(false);
    auto running = s->start();
    MainWindow window(*s);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(runUntil([&] { return s->fields().connection.status == MirrorConnection::Status::live; }));
    QTest::mouseClick(window.findChild<QWidget*>(QStringLiteral("toolbar.place.library")), Qt::LeftButton);
    auto* body = dynamic_cast<LibraryBody*>(window.findChild<QWidget*>(QStringLiteral("LibraryBody")));
    ASSERT_NE(body, nullptr);
    auto panel = std::make_shared<testing::FakeSavePanel>();
    body->setSavePanel(panel);
    // The key for the decoder's provider, as the AI settings add one.
    auto added = s->addKey("openai", SecretText(key), "", provider.url + "/v1");
    ASSERT_TRUE(runUntil([&] { return added.done(); }));
    ASSERT_TRUE(added.await_resume()) << fileText(appLog);

    ASSERT_TRUE(pickChannel(body, QStringLiteral("library.channel.446162500"))) << fileText(appLog);
    auto* page = body->page();
    PageView* list = page->list();
    const QString rowID = QStringLiteral("library.part.0");
    const auto recordingID = [&]() -> std::string {
        for (const PageItem& i : page->model().items()) {
            if (i.kind == PageItem::Kind::partRow) {
                return page->model().partRow(i)->jobID;
            }
        }
        return {};
    };
    // Offered once the recording is known gated, the decoder read and the key mirrored.
    ASSERT_TRUE(runUntil([&] {
        return !list->rectOf(rowID).isEmpty() && SpeechActions::of(*s, recordingID()).transcribe;
    })) << fileText(appLog);
    const std::string id = recordingID();

    // The row's context menu, as a right click opens it; the earlier one is gone first.
    QPointer<QMenu> shown;
    const auto openMenu = [&]() -> QMenu* {
        if (shown) {
            EXPECT_TRUE(runUntil([&] { return shown.isNull(); }));
        }
        const QPoint at = list->rectOf(rowID).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
        shown = list->findChild<QMenu*>(QStringLiteral("library.part.menu"));
        return shown != nullptr && runUntil([&] { return shown && shown->isVisible(); }) ? shown.data()
                                                                                         : nullptr;
    };
    const auto action = [](QMenu* menu, const QString& text) -> QAction* {
        const auto all = menu->actions();
        const auto it = std::find_if(all.begin(), all.end(), [&](QAction* a) { return a->text() == text; });
        return it == all.end() ? nullptr : *it;
    };
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    QAction* transcribe = action(menu, QStringLiteral("Transcribe"));
    ASSERT_NE(transcribe, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(transcribe).center());

    // The confirmation names where the audio goes; nothing leaves before its Transcribe.
    QMessageBox* question = nullptr;
    ASSERT_TRUE(runUntil([&] {
        question = body->dialogs()->question();
        return question != nullptr && question->isVisible();
    }));
    const std::string host = provider.url.substr(std::string("http://").size());
    EXPECT_TRUE(question->text().contains(QString::fromStdString("(sends the audio to " + host + ")")))
        << question->text().toStdString();
    EXPECT_EQ(provider.keyedUploads(), 0u);
    QTest::mouseClick(question->findChild<QPushButton*>(QStringLiteral("library.question.transcribe")),
                      Qt::LeftButton);

    // The job runs to its end and the page shows one line an over under its part.
    const auto lineItems = [&] {
        std::vector<const PageItem*> out;
        for (const PageItem& i : page->model().items()) {
            if (i.kind == PageItem::Kind::speechLine) {
                out.push_back(&i);
            }
        }
        return out;
    };
    ASSERT_TRUE(runUntil([&] {
        const auto& jobs = s->fields().state.jobs;
        const auto job = SpeechRecords::transcription("corv://recordings/" + id,
                                                      std::vector<v1::Job>(jobs.begin(), jobs.end()));
        const RecordingSpeech* spoken = s->speech(id);
        return job && job->state() == v1::COMPLETED && spoken != nullptr && !spoken->shown().empty() &&
               lineItems().size() == spoken->shown().size();
    })) << fileText(appLog);
    EXPECT_FALSE(s->fields().notice) << *s->fields().notice;
    std::string above;
    for (const PageItem& i : page->model().items()) {
        if (i.kind == PageItem::Kind::partRow) {
            above = page->model().partRow(i)->uri;
        } else if (i.kind == PageItem::Kind::speechLine) {
            EXPECT_EQ(i.line->partURI, above) << i.line->recordID;
            EXPECT_EQ(i.line->text, words);
            const QString lineID =
                QString::fromStdString(i.line->partURI + "#" + std::to_string(i.line->over));
            EXPECT_FALSE(list->rectOf(lineID).isEmpty()) << lineID.toStdString();
        }
    }
    std::set<std::string> ours;
    for (const PageItem* i : lineItems()) {
        ours.insert(i->line->recordID);
    }
    std::string listed;
    ASSERT_EQ(corvRun({"records", "--protocol", "speech", "--json"}, &listed), 0) << listed;
    std::set<std::string> theirs;
    for (const auto& r : nlohmann::json::parse(listed).value("records", nlohmann::json::array())) {
        theirs.insert(r.value("recordId", ""));
    }
    EXPECT_EQ(ours, theirs) << listed;
    EXPECT_EQ(provider.keyedUploads(), theirs.size());

    // Exported as SRT through the row's menu and the panel; python3-pysrt reads every block back.
    const std::string srt = daemon->dir() + "/words.srt";
    panel->answer = srt;
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    QAction* exported = action(menu, QStringLiteral("Export words\u2026"));
    ASSERT_TRUE(exported != nullptr && exported->menu() != nullptr);
    QMenu* formats = exported->menu();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(exported).center());
    ASSERT_TRUE(runUntil([&] { return formats->isVisible(); }));
    QAction* asSRT = action(formats, QStringLiteral("As SRT subtitles\u2026"));
    ASSERT_NE(asSRT, nullptr);
    QTest::mouseClick(formats, Qt::LeftButton, {}, formats->actionGeometry(asSRT).center());
    ASSERT_TRUE(runUntil([&] {
        return testing::countStarting(testing::messages(appLog),
                                      "speech: " + id + " exported as srt to " + srt) > 0;
    })) << fileText(appLog);
    ASSERT_EQ(panel->asks.size(), 1u);
    EXPECT_EQ(panel->asks[0].suggestedName, QString::fromStdString(id + ".srt"));
    std::string parsed;
    ASSERT_EQ(testing::runBeside(
                  *daemon,
                  {"/usr/bin/python3", "-c",
                   "import json, sys, pysrt\n"
                   // pysrt.open asks for the mode "rU", which Python 3.11 refuses.
                   "text = open(sys.argv[1], encoding='utf-8').read()\n"
                   "subs = pysrt.from_string(text, error_handling=pysrt.ERROR_RAISE)\n"
                   "print(json.dumps([[s.index, s.start.ordinal, s.end.ordinal, s.text] for s in subs]))\n",
                   srt},
                  &parsed, 120s),
              0)
        << parsed << fileText(srt);
    const auto blocks = nlohmann::json::parse(parsed);
    EXPECT_EQ(blocks.size(), s->speech(id)->newest.size()) << fileText(srt);
    // One cue an over of the manifest's squelch openings, in part and over order, each running from its
    // over's start to its end, counted in milliseconds from the recording's first sample.
    const RecordingManifest& manifest = s->fields().manifests.at(id);
    const auto timings = SpeechRecords::timings(nullptr);
    std::vector<RecordingPart> parts = manifest.parts;
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.part < b.part; });
    ASSERT_TRUE(!parts.empty() && parts.front().captureID);
    const auto origin = manifest.wallTime(parts.front().startSample, *parts.front().captureID);
    ASSERT_TRUE(origin);
    const auto msFromOrigin = [&](uint64_t sample, const std::string& capture) -> int64_t {
        const auto at = manifest.wallTime(sample, capture);
        return at ? std::llround(std::chrono::duration<double, std::milli>(*at - *origin).count()) : -1;
    };
    std::vector<std::pair<int64_t, int64_t>> overs;
    for (const RecordingPart& part : parts) {
        ASSERT_TRUE(part.captureID && part.squelchIntervals) << part.file;
        for (int64_t over = 1;; ++over) {
            const auto r = SpeechRecords::range(over, part, manifest, timings.preRollMs, timings.hangMs);
            if (!r) {
                break;
            }
            overs.emplace_back(msFromOrigin(r->first, *part.captureID),
                               msFromOrigin(r->second, *part.captureID));
        }
    }
    EXPECT_GT(parts.size(), 1u) << "a part an over";
    EXPECT_EQ(blocks.size(), overs.size()) << fileText(srt);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i][0].get<int>(), int(i + 1));
        EXPECT_LT(blocks[i][1].get<int64_t>(), blocks[i][2].get<int64_t>()) << fileText(srt);
        if (i < overs.size()) {
            EXPECT_NEAR(blocks[i][1].get<int64_t>(), overs[i].first, 1) << "cue " << i + 1 << "\n"
                                                                        << fileText(srt);
            EXPECT_NEAR(blocks[i][2].get<int64_t>(), overs[i].second, 1) << "cue " << i + 1 << "\n"
                                                                         << fileText(srt);
        }
        EXPECT_NE(blocks[i][3].get<std::string>().find(words), std::string::npos) << blocks[i][3];
    }
    EXPECT_EQ(fileText(appLog).find(key), std::string::npos);

    s->stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}
#endif

} // namespace
} // namespace corvane::app
