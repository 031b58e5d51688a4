// The radio window's rail, device menu and gains against a real corvaned --no-hardware --no-audio
// whose radio is fake-rtltcp with an R820T's gain table, the app's real session and main window
// offscreen, and corv as another terminal. Outcomes are read from fake-rtltcp's command log and
// `corv state --json`; the app log only for the menu's timing line. The volume help's output name
// comes from PortAudio in this process, under an ALSA configuration each case writes.
#include "CorvaneClient/Display/AudioLevelsLayout.hpp"
#include "CorvaneClient/Display/DeviceWords.hpp"
#include "CorvaneClient/Display/PointerPlacement.hpp"
#include "CorvaneClient/Display/RailGeometry.hpp"
#include "CorvaneClient/Link/ClientIdentity.hpp"
#include "CorvaneClient/Link/CorvaneError.hpp"
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Readings/VolumeWords.hpp"
#include "DemoDaemon.hpp"
#include "Display/ChartOverlays.hpp"
#include "Display/SpectrumView.hpp"
#include "Display/WaterfallRenderer.hpp"
#include "Display/WaterfallView.hpp"
#include "LsanDefaults.hpp"
#include "Radio/BandRail.hpp"
#include "Radio/DeviceChip.hpp"
#include "Radio/DeviceMenuView.hpp"
#include "Radio/GainSlider.hpp"
#include "Radio/Inspector/AudioLevelsView.hpp"
#include "ScopedLocale.hpp"
#include "Session/AppLog.hpp"
#include "Session/AppSession.hpp"
#include "Session/AudioOutputs.hpp"
#include "Session/QtMainQueue.hpp"
#include "SessionHarness.hpp"
#include "Shell/CorvaneApp.hpp"
#include "Shell/MainWindow.hpp"
#include "Theme/Theme.hpp"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>

#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using corvane::tools::testing::DaemonProcess;
using namespace std::chrono_literals;

// The longest a wait for the app, for corv's answer or for the attach call may take. The waits end
// as soon as their condition holds, so a passing run does not spend it.
constexpr auto kBound = 120s;

// SetUp starts fake-rtltcp, then corvaned pointed at its port, then the app pointed at corvaned's
// socket, and TearDown takes them down in the reverse order. The test bodies drive widgets or the
// session and then compare what the app holds with fake-rtltcp's log and with corv's view of the
// daemon.
struct RadioE2E : ::testing::Test {
    // Stays empty when SetUp skips before creating it, which is how TearDown knows there is
    // nothing to delete.
    std::filesystem::path dir;
    std::unique_ptr<corvane::testing::TestProcess> rtl;
    std::unique_ptr<DaemonProcess> daemon;
    std::string corv;
    std::string appLog;
    std::unique_ptr<QObject> owner;
    // Not owned: it points at the OpenSession that SetUp moves into app, so it is valid only until
    // app is reset.
    testing::OpenSession* session = nullptr;
    std::unique_ptr<CorvaneApp> app;
    // The task returned by the session's start. It is empty until the last line of SetUp, so
    // TearDown treats an empty link as already finished.
    std::optional<Task<>> link;
    // The app's own PortAudio outputs instead of none.
    bool realAudioOutputs = false;

    std::string rtlLog() const { return (dir / "rtl.log").string(); }

    void SetUp() override {
        const auto program = DaemonProcess::program();
        if (!program) {
            GTEST_SKIP() << "no corvaned in the build tree";
        }
        corv = (std::filesystem::path(*program).parent_path() / "corv").string();
        if (!std::filesystem::exists(corv)) {
            GTEST_SKIP() << "no corv beside " << *program;
        }
        dir = std::filesystem::temp_directory_path() / ("corvane-radio-e2e-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // A pipe to read fake-rtltcp's port from: the child is given the write end, and this
        // process keeps the read end.
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        // Port 0 leaves the choice of a free port to the system, so runs side by side do not
        // collide. The number is known only once the child has printed it, which is why corvaned
        // is started afterwards.
        rtl = std::make_unique<corvane::testing::TestProcess>(
            std::vector<std::string>{CORVANE_FAKE_RTLTCP, "--port", "0", "--tuner", "5", "--log", rtlLog(),
                                     "--carriers", "145500000:-30", "--noise", "-60"},
            corvane::testing::inheritedEnvironment({}, {}), corvane::testing::ChildStreams{true, out[1], -1});
        ::close(out[1]);
        // Reads up to the first newline. This process has already closed its own copy of the write
        // end, so a child that exits without printing ends the loop with a read of 0 bytes, and
        // the empty port is caught below; with that copy still open the read would block for good.
        std::string port;
        for (char c; ::read(out[0], &c, 1) == 1 && c != '\n';) {
            port.push_back(c);
        }
        ::close(out[0]);
        ASSERT_FALSE(port.empty()) << "fake-rtltcp printed no port";
        daemon = std::make_unique<DaemonProcess>(*program,
                                                 std::vector<std::string>{"--rtltcp", "127.0.0.1:" + port});
        // The path lies inside the daemon's directory, so it can be formed only once the daemon
        // object exists. TearDown prints this log before it resets the daemon.
        appLog = daemon->dir() + "/state/Corvane/app.log";

        owner = std::make_unique<QObject>();
        Services services;
        services.queue = std::make_shared<QtMainQueue>(owner.get());
        services.now = [] { return std::chrono::steady_clock::now(); };
        services.preferences = std::make_shared<testing::MemoryPreferences>();
        // This map is what the session is handed as its environment; the process's own variables
        // are left alone here. Home, state, socket and bookmarks all lie in the daemon's
        // directory, so the app meets this daemon and not one of the user's.
        services.environment = {{"HOME", daemon->dir() + "/home"},
                                {"XDG_STATE_HOME", daemon->dir() + "/state"},
                                {"CORVANE_SOCKET", daemon->socketPath()},
                                {"CORVANE_BOOKMARKS", daemon->dir() + "/bookmarks/bookmarks.json"}};
        services.log = std::make_shared<AppLog>(appLog, AppLog::Outputs{STDERR_FILENO, false});
        services.calls = std::make_shared<CallPool>(3);
        // Read here once, so a derived fixture has to set the flag before it calls this SetUp.
        // Otherwise services.audioOutputs keeps its default.
        if (realAudioOutputs) {
            services.audioOutputs = std::make_shared<DefaultAudioOutputs>(services.queue);
        }
        auto open = std::make_unique<testing::OpenSession>(services);
        // The raw pointer is taken before the unique_ptr is moved into the app; afterwards open is
        // null.
        session = open.get();
        CorvaneApp::Options options;
        options.updater = std::make_unique<NoUpdater>();
        options.gate = {"/nowhere/bin", std::nullopt, {}};
        options.installPaths = {"/nowhere/bin/corv", "/nowhere/usr-local-bin/corv", "/nowhere/home/corv"};
        // Answers at once with no file, so no file dialog can open and hold up an unattended run.
        options.chooseCHIRP = [](auto done) { done(std::nullopt); };
        // A static setting that outlives the fixture, so TearDown sets it to true again for
        // whatever runs next in this process.
        MainWindow::setSplashPending(false);
        app = std::make_unique<CorvaneApp>(std::move(open), std::move(options));
        app->show();
        // A failed assertion returns from SetUp, so the session is started only with an exposed
        // window, and link stays empty otherwise.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
        link = session->start();
    }

    // GoogleTest runs this after a skipped or failed SetUp as well, so app, daemon, rtl and dir
    // may each be unset, and every step has to allow for that.
    void TearDown() override {
        if (app) {
            app->stop();
            // The wait runs the event loop, which lets the stopped session's task finish while the
            // app and the queue's owner still exist. Only then are they destroyed.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !link || link->done(); }, 10'000));
            app.reset();
        }
        owner.reset();
        MainWindow::setSplashPending(true);
        // The logs are printed before the daemon is reset and the directory removed, since rtl.log
        // lies in that directory and the daemon's output is read from the daemon object.
        if (HasFailure() && daemon) {
            std::cerr << "---- app.log ----\n"
                      << testing::fileText(appLog) << "---- rtl.log ----\n"
                      << testing::fileText(rtlLog()) << "---- daemon output ----\n"
                      << daemon->output();
        }
        daemon.reset();
        rtl.reset();
        if (!dir.empty()) {
            std::filesystem::remove_all(dir);
        }
    }

    // Checks the condition while running Qt's event loop, so queued session work and repaints go
    // on between checks. A plain sleep here would stall the app under test. It returns false after
    // 120,000 ms.
    static bool waitFor(const std::function<bool()>& done) {
        return QTest::qWaitFor(done, static_cast<int>(std::chrono::milliseconds(kBound).count()));
    }
    // Looks through every top-level widget, because a menu can be a window of its own and not a
    // child of the main window. The name is the Qt object name, findChild searches descendants and
    // not the top-level widget itself, and null means that no widget of that type and name exists
    // at the moment.
    template <class W> W* find(const char* name) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* w = top->findChild<W*>(QString::fromUtf8(name))) {
                return w;
            }
        }
        return nullptr;
    }
    std::vector<std::string> rtlLines() const {
        std::vector<std::string> lines;
        std::istringstream in(testing::fileText(rtlLog()));
        for (std::string l; std::getline(in, l);) {
            lines.push_back(l);
        }
        return lines;
    }
    // Counts the log lines that begin with prefix. Callers that want one command whatever its
    // value include the space: "4 " matches "4 297" but not "40 1".
    size_t rtlCount(const std::string& prefix) const {
        const auto lines = rtlLines();
        return static_cast<size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    // The daemon's state as `corv state --json` prints it in another terminal.
    nlohmann::json state() {
        // A failed run of corv is recorded as a test failure and gives a null value. Output that
        // is not JSON gives a discarded value instead of an exception, because parsing is told not
        // to throw. Neither is an object, which is what stateHolds checks before it calls held.
        std::string out;
        if (testing::runBeside(*daemon, {corv, "state", "--json"}, &out, 60s) != 0) {
            ADD_FAILURE() << "corv state --json: " << out;
            return {};
        }
        return nlohmann::json::parse(out, nullptr, false);
    }
    // Asks corv every half second until held holds of the state.
    bool stateHolds(const std::function<bool(const nlohmann::json&)>& held) {
        // The time is looked at only between polls, so the last corv run may end after the bound.
        // A corv run that fails marks the test as failed even if a later poll holds.
        const auto until = std::chrono::steady_clock::now() + kBound;
        while (std::chrono::steady_clock::now() < until) {
            const auto s = state();
            if (s.is_object() && held(s)) {
                return true;
            }
            // Waits in the event loop and not in a sleep, so the app can go on sending the very
            // change that is being waited for.
            QTest::qWait(500);
        }
        return false;
    }
    // Takes a number written as a string too, the form protobuf's JSON mapping gives 64-bit
    // integers. Other types give NaN, but callers pass a JSON 0 for a missing field, so absence
    // reads as 0. Parsing a fraction from a string depends on the C numeric locale that main sets.
    static double number(const nlohmann::json& v) {
        return v.is_string() ? std::stod(v.get<std::string>()) : v.is_number() ? v.get<double>() : NAN;
    }
    // Live, holding a capture and its channel, nothing asked that has not been answered.
    bool settledLive() const {
        // Having the held channel's id is not enough: the mirrored state must contain that channel
        // as well, and no tuning request may be pending. A test that begins earlier could take the
        // window's own opening steps for the effect of its click.
        const auto& f = session->fields();
        return f.connection.status == MirrorConnection::Status::live && !f.busy && f.heldChannel.id &&
               f.state.channel(*f.heldChannel.id) && session->capture() && !f.requestedHz;
    }
    // Whether a channel of the state listens at hz: its capture's centre plus its offset.
    static bool channelAt(const nlohmann::json& st, uint64_t hz) {
        // Channels carry only an offset, so each is joined to its capture by captureId. A centre
        // of 145500000 with an offset of -25000 listens at 145475000. The sums are signed because
        // offsets can be negative, and the match is exact to the hertz.
        for (const auto& ch : st.value("channels", nlohmann::json::array())) {
            for (const auto& c : st.value("captures", nlohmann::json::array())) {
                if (c.value("captureId", "") == ch.value("captureId", "") &&
                    static_cast<int64_t>(number(c.value("centerHz", nlohmann::json(0)))) +
                            static_cast<int64_t>(number(ch.value("offsetHz", nlohmann::json(0)))) ==
                        static_cast<int64_t>(hz)) {
                    return true;
                }
            }
        }
        return false;
    }
    // The demo recording attached as a second radio, by another client.
    v1::DeviceDescriptor attachDemo() {
        const std::string stem = daemon->dir() + "/demo";
        std::string out;
        // Failures here and at the attach call are recorded without stopping, and the descriptor
        // then comes back empty. Callers therefore assert that device_id is not empty before they
        // use it.
        EXPECT_EQ(testing::makeDemoRecording(*daemon, CORVANE_MAKE_DEMO_IQ, stem, "1", &out), 0) << out;
        // A connection of its own with a fresh identity, so the app learns of the new radio only
        // through the daemon's state. Callers must wait until the session's state lists the
        // device.
        auto other = DaemonConnection::open(daemon->socketPath(), ClientIdentity::fresh("cli", "radio-e2e"));
        v1::AttachFileDeviceRequest attach;
        attach.set_path(stem + ".cf32");
        attach.set_loop(true);
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + kBound);
        v1::DeviceDescriptor device;
        const grpc::Status status = other->control().AttachFileDevice(&context, attach, &device);
        EXPECT_TRUE(status.ok())
            << CorvaneError::fromCall(status, context.GetServerTrailingMetadata()).description();
        return device;
    }
    // The held capture's centre as corv shows it.
    std::optional<int64_t> daemonCentre(const std::string& captureID) {
        // Runs corv once for each call. Nothing is returned when the daemon no longer lists the
        // capture, which keeps a closed capture apart from one that has not moved.
        const auto st = state();
        for (const auto& c : st.value("captures", nlohmann::json::array())) {
            if (c.value("captureId", "") == captureID) {
                return static_cast<int64_t>(number(c.value("centerHz", nlohmann::json(0))));
            }
        }
        return std::nullopt;
    }
    static void moveHeld(QWidget* w, QPointF p) {
        // Qt reports moves with no button of their own and the held ones in the buttons set, so
        // the left button belongs in the second place for the widget to see a drag. sendEvent
        // delivers directly, so the move has been handled when this returns.
        QMouseEvent move(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
};

TEST_F(RadioE2E, GainsRateRailAndUnplugReachTheRadioAndCorvSeesThem) {
    testing::OpenSession& s = *session;
    ASSERT_TRUE(waitFor([&] {
        return s.fields().connection.status == MirrorConnection::Status::live &&
               !s.fields().state.devices.empty();
    })) << testing::fileText(appLog);
    // Copied now, because the last check needs the radio's name after the radio has gone.
    const v1::DeviceDescriptor radio = *s.fields().state.devices.begin();
    // The window opens its band on the rtl_tcp radio by itself.
    ASSERT_TRUE(waitFor([&] {
        const auto& f = s.fields();
        return !f.busy && f.heldChannel.id && f.state.channel(*f.heldChannel.id) && s.capture();
    })) << testing::fileText(appLog);

    // The chip opens its menu and the menu logs how long it took.
    auto* chip = find<DeviceChip>("toolbar.device");
    ASSERT_NE(chip, nullptr);
    QTest::mouseClick(chip, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return chip->menu() && chip->menu()->isVisible(); }));
    EXPECT_EQ(testing::countStarting(testing::messages(appLog), "session: device menu shown after "), 1u);

    // Manual, then a drag: "3 1", nothing more while dragging, one write at the release.
    auto* manual = find<QAbstractButton>("devicemenu.gain.tuner.auto.1");
    ASSERT_NE(manual, nullptr) << "the R820T's tuner stage is listed";
    // Manual writes the shown gain once more: the drag is counted from that write's arrival, which on a
    // loaded machine can come well after the mode's.
    const size_t gainsAtOpen = rtlCount("4 ");
    QTest::mouseClick(manual, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return rtlCount("3 1") >= 1; })) << testing::fileText(rtlLog());
    ASSERT_TRUE(waitFor([&] { return rtlCount("4 ") >= gainsAtOpen + 1; })) << testing::fileText(rtlLog());
    // Lets any further write from the mode change reach the log before the baseline is counted; a
    // late one would look like a write made during the drag.
    QTest::qWait(200);
    const size_t gainsBefore = rtlCount("4 ");
    auto* slider = find<GainSlider>("devicemenu.gain.tuner.slider");
    ASSERT_NE(slider, nullptr);
    const double y = slider->height() / 2.0;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(20, static_cast<int>(y)));
    for (double x : {40.0, 80.0, 120.0, 160.0}) {
        moveHeld(slider, QPointF(x, y));
        QTest::qWait(40);
    }
    // Time for a write sent during the drag to reach the log. Without the pause the count could be
    // unchanged merely because the command was still on its way.
    QTest::qWait(300);
    EXPECT_EQ(rtlCount("4 "), gainsBefore) << "no gain write during the drag";
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(160, static_cast<int>(y)));
    // Read straight after the release with no wait, so the app has to log the gain while it
    // handles the release itself.
    const auto lines = testing::messages(appLog);
    const std::size_t written = testing::find(lines, "gain: TUNER ");
    ASSERT_LT(written, lines.size());
    ASSERT_TRUE(waitFor([&] { return rtlCount("4 ") == gainsBefore + 1; })) << testing::fileText(rtlLog());
    const std::string last = rtlLines().back();
    // The last line is taken to be the gain write just waited for. The value after "4 " is in
    // tenths of a dB: "4 297" gives 297, which matches a state of 29.7 dB since 29.7 * 10 rounds
    // to 297. The rounding absorbs floating-point error in the product.
    const int tenths = std::stoi(rtlLines().back().substr(2));
    EXPECT_TRUE(stateHolds([&](const nlohmann::json& st) {
        for (const auto& c : st.value("captures", nlohmann::json::array())) {
            for (const auto& g : c.value("gains", nlohmann::json::array())) {
                if (g.value("element", "") == "TUNER" && !g.value("auto", false) &&
                    std::lround(number(g.value("db", nlohmann::json(0))) * 10) == tenths) {
                    return true;
                }
            }
        }
        return false;
    })) << last;

    // A rate picked with the keyboard: "2 <rate>" and corv shows it.
    auto* rate = find<QComboBox>("devicemenu.rate");
    ASSERT_NE(rate, nullptr);
    ASSERT_GT(rate->count(), 1);
    const int next = rate->currentIndex() + 1 < rate->count() ? rate->currentIndex() + 1 : 0;
    // The item's data holds the bare rate, the same number the radio's "2" command and the state's
    // sampleRate carry, so the displayed text need not be parsed.
    const uint64_t picked = rate->itemData(next).toULongLong();
    rate->setFocus();
    QTest::keyClick(rate, next > rate->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_TRUE(waitFor([&] { return rtlCount("2 " + std::to_string(picked)) >= 1; }))
        << testing::fileText(rtlLog());
    EXPECT_TRUE(stateHolds([&](const nlohmann::json& st) {
        for (const auto& c : st.value("captures", nlohmann::json::array())) {
            if (static_cast<uint64_t>(number(c.value("sampleRate", nlohmann::json(0)))) == picked) {
                return true;
            }
        }
        return false;
    }));
    s.setDeviceMenuShown(false);

    // A rail click tunes the channel the daemon holds.
    auto* rail = find<BandRail>("rail.track");
    ASSERT_NE(rail, nullptr);
    // A tune still in flight would change tunedHz on its own and pass for the click's effect.
    ASSERT_TRUE(waitFor([&] { return !s.fields().busy && !s.fields().requestedHz; }));
    const auto railRange = rail->range();
    ASSERT_TRUE(railRange);
    const uint64_t before = s.tunedHz().value_or(0);
    const uint64_t target = s.capture()->center_hz() + 200'000;
    // RailGeometry works in the track's coordinates, which begin inset pixels inside the widget,
    // so the inset is added to get a position for the mouse click.
    const double x = RailGeometry::x(target, *railRange, rail->railWidth()) + BandRail::inset;
    QTest::mouseClick(rail, Qt::LeftButton, {}, QPoint(static_cast<int>(std::lround(x)), 13));
    // Only a change is required, not the exact target, because the click lands on a whole pixel.
    // The frequency the app arrived at is then what the daemon has to confirm.
    ASSERT_TRUE(waitFor([&] { return s.tunedHz() && *s.tunedHz() != before; })) << testing::fileText(appLog);
    const uint64_t tuned = *s.tunedHz();
    EXPECT_TRUE(stateHolds([&](const nlohmann::json& st) { return channelAt(st, tuned); })) << tuned;

    // The radio goes away: the chip turns red and says so.
    rtl->signal(SIGTERM);
    rtl->wait(10s);
    ASSERT_TRUE(waitFor([&] { return chip->words().dot == DeviceWords::Dot::recording; }))
        << testing::fileText(appLog);
    EXPECT_EQ(chip->words().tooltip, DeviceWords::displayName(radio) + ", unplugged");
}

TEST_F(RadioE2E, ARailDragPastTheCaptureMovesItsCentreAndTheDemoRadiosRowTakesTheWindow) {
    testing::OpenSession& s = *session;
    ASSERT_TRUE(waitFor([&] { return settledLive(); })) << testing::fileText(appLog);
    // Kept so that the daemon is asked about this very capture; a new capture opened at a higher
    // centre would not satisfy the check.
    const std::string captureID = s.capture()->capture_id();
    const int64_t startCentre = static_cast<int64_t>(s.capture()->center_hz());

    // Drag the rail far up: the view leaves the capture, and the capture's centre follows.
    auto* rail = find<BandRail>("rail.track");
    ASSERT_NE(rail, nullptr);
    const auto range = rail->range();
    ASSERT_TRUE(range);
    const double from =
        RailGeometry::x(static_cast<uint64_t>(startCentre), *range, rail->railWidth()) + BandRail::inset;
    const size_t tunesBefore = rtlCount("1 ");
    QTest::mousePress(rail, Qt::LeftButton, {}, QPoint(static_cast<int>(from), 13));
    const auto began = std::chrono::steady_clock::now();
    // Steps of an eightieth of the rail, twenty at most, cover up to a quarter of its width. On an
    // 800 pixel rail that is 10 pixels a step and 200 in all, and the loop stops early rather than
    // leave the widget.
    const double step = rail->railWidth() / 80;
    double x = from;
    for (int i = 0; i < 20 && x + step < rail->width(); ++i) {
        x += step;
        moveHeld(rail, QPointF(x, 13));
        QTest::qWait(10);
    }
    QTest::mouseRelease(rail, Qt::LeftButton, {}, QPoint(static_cast<int>(x), 13));
    const auto took = std::chrono::steady_clock::now() - began;
    // The state passed in is ignored, since daemonCentre asks corv itself. The lambda returns
    // false while the capture is missing or has not moved up.
    ASSERT_TRUE(stateHolds([&](const nlohmann::json&) {
        const auto c = daemonCentre(captureID);
        return c && *c > startCentre;
    })) << testing::fileText(appLog);
    // Lets the last centre commands reach the radio's log, so that none is left out of the count
    // below.
    QTest::qWait(500);
    // The write coalescer sends at most one centre a 16 ms tick, and the release's one after it.
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 16 + 2;
    EXPECT_LE(static_cast<int64_t>(rtlCount("1 ") - tunesBefore), ticks) << testing::fileText(rtlLog());

    // The demo radio's row: the menu closes, and the window's capture moves to that radio. The
    // switch opens the window's band on it, so the window first takes the band of the recording.
    const Band* pmr = Bands::band(446'100'000, Bands::builtIn());
    ASSERT_NE(pmr, nullptr);
    s.startSelect(*pmr, 446'100'000);
    ASSERT_TRUE(waitFor([&] {
        const auto& f = s.fields();
        return !f.busy && s.tunedHz() && pmr->contains(*s.tunedHz()) && !f.requestedHz;
    })) << testing::fileText(appLog);
    const auto demo = attachDemo();
    ASSERT_FALSE(demo.device_id().empty());
    // The attach call has returned to the other client, but the menu can list the radio only once
    // this session's state holds it.
    ASSERT_TRUE(waitFor([&] { return s.fields().state.device(demo.device_id()).has_value(); }));
    auto* chip = find<DeviceChip>("toolbar.device");
    ASSERT_NE(chip, nullptr);
    QTest::mouseClick(chip, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return chip->menu() && chip->menu()->isVisible(); }));
    const std::string row = DeviceWords::rowIdentifier(demo);
    auto* button = find<QAbstractButton>(row.c_str());
    ASSERT_NE(button, nullptr) << row;
    QTest::mouseClick(button, Qt::LeftButton);
    // Checked without waiting: the click's handler must have closed the menu by the time the click
    // returns.
    EXPECT_FALSE(s.fields().deviceMenuShown) << "closed before the switch";
    EXPECT_TRUE(stateHolds([&](const nlohmann::json& st) {
        // Read again at each poll, because the switch replaces the capture the window holds. The
        // id from the app and the radio from the daemon must agree in a single capture entry.
        const auto held = s.capture();
        if (!held) {
            return false;
        }
        for (const auto& c : st.value("captures", nlohmann::json::array())) {
            if (c.value("captureId", "") == held->capture_id() &&
                c.value("deviceId", "") == demo.device_id()) {
                return true;
            }
        }
        return false;
    })) << testing::fileText(appLog);
}

// Under Xvfb with the GL waterfall, on the demo radio tuned to its AM tone: the inspector's "1k" bar
// is the tallest, a move over the spectrum shows the badge in a grab, and one wheel notch over the
// waterfall steps the channel by one step.
TEST_F(RadioE2E, UnderXvfbTheSpectrumsBadgeShowsAndAWheelNotchStepsTheChannel) {
    // Other platforms, offscreen among them, skip this test, because it needs the GL renderer
    // asserted further down.
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        GTEST_SKIP() << "runs under xvfb-run (app_radio_xvfb_e2e)";
    }
    testing::OpenSession& s = *session;
    ASSERT_TRUE(waitFor([&] { return settledLive(); })) << testing::fileText(appLog);
    const Band* pmr = Bands::band(446'062'500, Bands::builtIn());
    ASSERT_NE(pmr, nullptr);
    s.startSelect(*pmr, 446'062'500);
    ASSERT_TRUE(waitFor([&] { return !s.fields().busy && s.tunedHz() && pmr->contains(*s.tunedHz()); }));
    const auto demo = attachDemo();
    ASSERT_FALSE(demo.device_id().empty());
    ASSERT_TRUE(waitFor([&] { return s.fields().state.device(demo.device_id()).has_value(); }));
    s.startChoose(demo);
    ASSERT_TRUE(waitFor([&] {
        const auto held = s.capture();
        return held && held->device_id() == demo.device_id() && !s.fields().busy && !s.fields().requestedHz;
    })) << testing::fileText(appLog);
    s.tune(446'062'500, false);
    ASSERT_TRUE(waitFor([&] { return s.tunedHz() == 446'062'500u && !s.fields().requestedHz; }))
        << testing::fileText(appLog);
    // The charts need a spectrum frame before there is a trace to point at.
    ASSERT_TRUE(waitFor([&] { return !s.fields().spectrum->latest.empty(); }));

    // In AM the tone's octave, "1k", stands above every other band of the inspector's audio levels.
    s.setMode(v1::AM);
    ASSERT_TRUE(waitFor([&] { return s.channel() && s.channel()->mode() == v1::AM && !s.fields().busy; }))
        << testing::fileText(appLog);
    auto* audio = find<QWidget>("inspector.audio");
    ASSERT_NE(audio, nullptr) << "the inspector is shown";
    auto* levels = audio->findChild<AudioLevelsView*>();
    ASSERT_NE(levels, nullptr);
    const auto& labels = AudioLevelsLayout::labels();
    // The bar is looked up by its label, so the test does not depend on its position. A missing
    // label gives the size of the list, and the bars from rmsBar on are not octaves, so the
    // assertion guards against both.
    const auto oneK = static_cast<size_t>(std::find(labels.begin(), labels.end(), "1k") - labels.begin());
    ASSERT_LT(oneK, AudioLevelsFeed::rmsBar);
    // True only when the bar is above the floor and strictly above every other octave; a tie
    // fails. The comparisons are negated so that a NaN level counts as a failure too, and bars not
    // yet delivered give false.
    const auto oneKTallest = [&] {
        const auto bars = levels->frame().bars;
        if (bars.size() <= oneK || !(bars[oneK].levelDB > BandLevels::floorDB)) {
            return false;
        }
        for (size_t i = 0; i < AudioLevelsFeed::rmsBar && i < bars.size(); ++i) {
            if (i != oneK && !(bars[i].levelDB < bars[oneK].levelDB)) {
                return false;
            }
        }
        return true;
    };
    // The text is built only on failure and lists each label with its level.
    EXPECT_TRUE(waitFor(oneKTallest)) << [&] {
        std::string shown;
        const auto bars = levels->frame().bars;
        for (size_t i = 0; i < bars.size() && i < labels.size(); ++i) {
            shown += labels[i] + " " + std::to_string(bars[i].levelDB) + "; ";
        }
        return shown;
    }();

    // The badge over the spectrum at the tone: "<MHz> MHz · <level> dBFS · <n> dB over the floor".
    auto* spectrum = find<SpectrumView>("SpectrumView");
    ASSERT_NE(spectrum, nullptr);
    auto* catcher = spectrum->findChild<QWidget*>(QStringLiteral("chart.catcher"));
    auto* overlay = spectrum->findChild<PointerOverlay*>(QStringLiteral("chart.pointer"));
    ASSERT_NE(catcher, nullptr);
    ASSERT_NE(overlay, nullptr);
    const auto cols = spectrum->columns();
    ASSERT_TRUE(cols);
    // Grabbed before the pointer moves, as the picture without a badge that the later grab is
    // compared with.
    const QImage plain = spectrum->grab().toImage();
    const QPointF at(cols->x(446'062'500.0), spectrum->height() / 2.0);
    // The column is worked out in the spectrum's coordinates, while the catcher is the child that
    // gets the mouse, so the point is mapped into it.
    QTest::mouseMove(catcher, catcher->mapFrom(spectrum, at.toPoint()));
    ASSERT_TRUE(waitFor([&] { return overlay->badge().has_value(); }));
    // 446.0625 MHz fits as "446.06" and two free digits, which allows for the pointer being on a
    // whole pixel. The level may carry the typographic minus sign U+2212, not a hyphen.
    const QRegularExpression words(
        QStringLiteral("^446\\.06\\d\\d MHz \u00B7 \u2212?\\d+ dBFS \u00B7 \\d+ dB over the floor$"));
    ASSERT_TRUE(waitFor([&] { return overlay->badge() && words.match(overlay->badge()->text).hasMatch(); }))
        << overlay->badge()->text.toStdString();
    QTest::qWait(100);
    const QImage shown = spectrum->grab().toImage();
    const QSizeF size = PointerOverlay::badgeSize(overlay->badge()->text);
    // Finds the badge's box from the same size and placement functions that belong to the overlay,
    // then moves it into the spectrum's coordinates and clips it to the image, so that no pixel
    // outside is read.
    const ChartPoint corner =
        PointerPlacement::badgeAt(overlay->badge()->mouse, overlay->width(), overlay->height(), size.width());
    const QRect box =
        QRectF(overlay->mapTo(spectrum, QPoint(0, 0)) + QPointF(corner.x, corner.y), size).toAlignedRect() &
        shown.rect();
    // A live trace can alter some pixels between the two grabs, so more than a quarter of the box
    // must differ. A box of 200 by 20 needs over 1000 changed pixels.
    int changed = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            changed += shown.pixel(x, y) != plain.pixel(x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(changed, box.width() * box.height() / 4) << "the badge is in the grab";

    // One wheel notch over the GL waterfall: one step, in the daemon too.
    auto* waterfall = find<WaterfallView>("WaterfallView");
    ASSERT_NE(waterfall, nullptr);
    WaterfallRenderer* renderer = waterfall->renderer();
    ASSERT_NE(renderer, nullptr) << "the waterfall draws with GL here";
    const uint64_t before = *s.tunedHz();
    const QPointF middle(renderer->width() / 2.0, renderer->height() / 2.0);
    // Qt measures wheel turns in eighths of a degree, so 120 is one notch of 15 degrees. The empty
    // pixel delta and the missing scroll phase make it an ordinary mouse wheel, not a touchpad.
    QWheelEvent notch(middle, renderer->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(renderer, &notch);
    // Either direction is accepted: the test fixes the size of the step, not which way a turn of
    // the wheel goes.
    const uint64_t up = ChartMouse::scrollTarget(before, pmr, 1);
    const uint64_t down = ChartMouse::scrollTarget(before, pmr, -1);
    ASSERT_TRUE(waitFor([&] { return s.tunedHz() && *s.tunedHz() != before && !s.fields().requestedHz; }));
    const uint64_t stepped = *s.tunedHz();
    EXPECT_TRUE(stepped == up || stepped == down) << before << " to " << stepped;
    EXPECT_TRUE(stateHolds([&](const nlohmann::json& st) { return channelAt(st, stepped); })) << stepped;
}

// The ALSA configuration PortAudio finds in this process, and what the volume help then says.
struct AlsaCase {
    // Becomes part of both the test's name and a directory name, so it may hold only letters,
    // digits and underscores.
    const char* name;
    // The user's ~/.asoundrc; none: no file.
    const char* asoundrc;
    // The whole ALSA configuration in place of the system's; none: the system's.
    const char* config;
    // The expected tooltip in plain text, before it is converted to rich text for the comparison.
    const char* help;
};

const AlsaCase alsaCases[] = {
    {"NullDefault", "pcm.!default { type null }\n", nullptr, "Playing through default"},
    {"NoDevice", nullptr, "# no device at all\n", "Playing through the daemon's output"},
};

// The app's PortAudio outputs read ALSA's configuration when they first enumerate, so each case sets
// HOME and ALSA_CONFIG_PATH before the session is made, and puts them back afterwards.
struct RadioVolumeE2E : RadioE2E, ::testing::WithParamInterface<AlsaCase> {
    static constexpr const char* variables[] = {"HOME", "ALSA_CONFIG_PATH", "JACK_NO_START_SERVER"};
    // One entry for each name in variables, in the same order. An empty entry means the variable
    // was not set, and it is unset again instead of being given an empty value.
    std::vector<std::optional<std::string>> saved;
    std::filesystem::path alsa;

    void SetUp() override {
        // Saved before anything is changed and before the base SetUp can skip, so TearDown can
        // restore the environment in that case too.
        for (const char* name : variables) {
            const char* value = std::getenv(name);
            saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        const AlsaCase& c = GetParam();
        alsa = std::filesystem::temp_directory_path() /
               ("corvane-radio-alsa-" + std::to_string(::getpid()) + "-" + c.name);
        std::filesystem::create_directories(alsa);
        if (c.asoundrc != nullptr) {
            std::ofstream(alsa / ".asoundrc") << c.asoundrc;
        }
        ::setenv("HOME", alsa.c_str(), 1);
        if (c.config != nullptr) {
            std::ofstream(alsa / "alsa.conf") << c.config;
            ::setenv("ALSA_CONFIG_PATH", (alsa / "alsa.conf").c_str(), 1);
        } else {
            ::unsetenv("ALSA_CONFIG_PATH");
        }
        // No JACK server is started for the probe.
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        // Has to come before the base SetUp, which decides there whether the session gets
        // PortAudio's outputs.
        realAudioOutputs = true;
        RadioE2E::SetUp();
    }

    void TearDown() override {
        // The base goes first so that the session and its audio outputs are gone before the
        // variables change and the ALSA files are deleted.
        RadioE2E::TearDown();
        for (size_t i = 0; i < saved.size(); ++i) {
            if (saved[i]) {
                ::setenv(variables[i], saved[i]->c_str(), 1);
            } else {
                ::unsetenv(variables[i]);
            }
        }
        if (!alsa.empty()) {
            std::filesystem::remove_all(alsa);
        }
    }
};

// The held channel's system-audio sink names no output, so the help names ALSA's default, or the
// daemon's output when ALSA has none.
TEST_P(RadioVolumeE2E, TheVolumeHelpNamesTheOutputAlsaGives) {
    testing::OpenSession& s = *session;
    // The sink and the list of outputs are waited for separately from the channel, because both
    // are read below and settledLive covers neither.
    ASSERT_TRUE(waitFor([&] { return settledLive() && s.sink() && s.fields().audioOutputs; }))
        << testing::fileText(appLog);
    ASSERT_EQ(VolumeWords::outputUID(s.sink()), "") << "the app's sink plays through the default output";
    auto* caption = find<QLabel>("transport.volume.caption");
    ASSERT_NE(caption, nullptr);
    // The tooltip is compared as a whole string, so the expected words go through the same
    // conversion to rich text, with its escaping and markup.
    const QString help = Qt::convertFromPlainText(QString::fromUtf8(GetParam().help));
    EXPECT_TRUE(waitFor([&] { return caption->toolTip() == help; }))
        << caption->toolTip().toStdString() << "; the outputs: " << [&] {
               std::string listed;
               for (const auto& name : s.fields().audioOutputs->names) {
                   listed += "\"" + name + "\" ";
               }
               return listed + "default " + s.fields().audioOutputs->defaultName.value_or("none");
           }();
}

INSTANTIATE_TEST_SUITE_P(Alsa, RadioVolumeE2E, ::testing::ValuesIn(alsaCases),
                         [](const ::testing::TestParamInfo<AlsaCase>& info) {
                             // Gives names such as
                             // Alsa/RadioVolumeE2E.TheVolumeHelpNamesTheOutputAlsaGives/NullDefault,
                             // so a case can be filtered by name and not by index.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace corvane::app

int main(int argc, char** argv) {
    // Has to exist before any widget is made. It also removes the arguments Qt knows from argv
    // before GoogleTest reads the rest.
    QApplication app(argc, argv);
    // Qt took the locale from the environment; numbers are read and written the C way, as the app does.
    const corvane::testing::ScopedLocale numbers(LC_NUMERIC, "C");
    corvane::app::Theme::applyTo(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
