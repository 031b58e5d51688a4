// The whole app in this process on Xvfb with Mesa's llvmpipe, against a real corvaned --no-hardware
// --no-audio playing the demo recording that scripts/demo-client attached, with corv beside it as
// another terminal. The screen is read back from the X server; the shots are kept under
// build/test-output/app_e2e/. Outcomes are read through the daemon, never from the app's log.
#include "CorvaneClient/Display/WaterfallUniforms.hpp"
#include "DemoDaemon.hpp"
#include "Display/ChartOverlays.hpp"
#include "Display/WaterfallRenderer.hpp"
#include "Display/WaterfallView.hpp"
#include "Feeds/LiveFeeds.hpp"
#include "GLDisplay.hpp"
#include "LsanDefaults.hpp"
#include "ScopedLocale.hpp"
#include "Session/AppLog.hpp"
#include "Session/AppSession.hpp"
#include "Session/QtMainQueue.hpp"
#include "SessionHarness.hpp"
#include "Shell/CorvaneApp.hpp"
#include "Shell/MainWindow.hpp"
#include "Theme/Theme.hpp"
#include "common/DBU8.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

using corvane::tools::testing::DaemonProcess;
using namespace std::chrono_literals;

constexpr uint64_t kDemoCentre = 446'100'000;
// The demo recording's AM tone and its first voice, from the centre.
constexpr int64_t kAMTone = -37'500;
constexpr int64_t kVoiceA = -112'500;
// Nothing is on the air here.
constexpr int64_t kQuiet = 100'000;
// A capture's first start plans its FFTs: slow under the sanitizers on a loaded machine.
constexpr auto kBound = 180s;

// The channel as `corv state --json` shows it: its offset and squelch, or none.
struct DaemonChannel {
    int64_t offsetHz = 0;
    double squelchDB = NAN;
};

double jsonNumber(const nlohmann::json& v) {
    if (v.is_string()) {
        return std::stod(v.get<std::string>());
    }
    return v.is_number() ? v.get<double>() : NAN;
}

struct LiveWaterfallTest : ::testing::Test {
    std::unique_ptr<DaemonProcess> daemon;
    std::string corv;
    std::string appLog;
    std::unique_ptr<QObject> owner;
    testing::OpenSession* session = nullptr;
    std::unique_ptr<CorvaneApp> app;
    std::optional<Task<>> link;

    void SetUp() override {
        const auto program = DaemonProcess::program();
        if (!program) {
            GTEST_SKIP() << "no corvaned in the build tree";
        }
        corv = (std::filesystem::path(*program).parent_path() / "corv").string();
        if (!std::filesystem::exists(corv)) {
            GTEST_SKIP() << "no corv beside " << *program;
        }
        ASSERT_EQ(WaterfallRenderer::unsupported(), std::nullopt) << "Xvfb with llvmpipe should offer GL 3.3";
        daemon = std::make_unique<DaemonProcess>(*program);
        const std::string stem = daemon->dir() + "/demo";
        std::string out;
        ASSERT_EQ(testing::makeDemoRecording(*daemon, CORVANE_MAKE_DEMO_IQ, stem, "3", &out), 0) << out;
        ASSERT_EQ(testing::runBeside(*daemon,
                                     {"/usr/bin/python3", CORVANE_DEMO_CLIENT, "--socket",
                                      daemon->socketPath(), "--recording", stem + ".cf32", "setup"},
                                     &out, 240s, {std::string("CORVANE_DEMO_BUILD=") + CORVANE_BUILD_DIR}),
                  0)
            << out;
        appLog = daemon->dir() + "/state/Corvane/app.log";
        startApp();
    }

    // The app as main() makes it: the Qt main queue, the real clock, its own log and the daemon's
    // streams; settings in memory, and the window past its splash.
    void startApp() {
        owner = std::make_unique<QObject>();
        Services services;
        services.queue = std::make_shared<QtMainQueue>(owner.get());
        services.now = [] { return std::chrono::steady_clock::now(); };
        services.preferences = std::make_shared<testing::MemoryPreferences>();
        services.environment = {{"HOME", daemon->dir() + "/home"},
                                {"XDG_STATE_HOME", daemon->dir() + "/state"},
                                {"CORVANE_SOCKET", daemon->socketPath()},
                                {"CORVANE_BOOKMARKS", daemon->dir() + "/bookmarks/bookmarks.json"}};
        services.log = std::make_shared<AppLog>(appLog, AppLog::Outputs{STDERR_FILENO, false});
        services.calls = std::make_shared<CallPool>(3);
        auto open = std::make_unique<testing::OpenSession>(services);
        session = open.get();
        CorvaneApp::Options options;
        options.updater = std::make_unique<NoUpdater>();
        options.gate = {"/nowhere/bin", std::nullopt, {}};
        options.installPaths = {"/nowhere/bin/corv", "/nowhere/usr-local-bin/corv", "/nowhere/home/corv"};
        options.chooseCHIRP = [](auto done) { done(std::nullopt); };
        MainWindow::setSplashPending(false);
        app = std::make_unique<CorvaneApp>(std::move(open), std::move(options));
        app->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
        link = session->start();
    }

    void TearDown() override {
        if (app) {
            app->stop();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !link || link->done(); }, 10'000));
            app.reset();
        }
        owner.reset();
        MainWindow::setSplashPending(true);
        if (HasFailure() && daemon) {
            std::cerr << "---- app.log ----\n"
                      << testing::fileText(appLog) << "---- daemon output ----\n"
                      << daemon->output();
        }
    }

    static bool waitFor(const std::function<bool()>& done) {
        return QTest::qWaitFor(done, static_cast<int>(std::chrono::milliseconds(kBound).count()));
    }

    WaterfallView& view() {
        auto* v = app->window().findChild<WaterfallView*>(QStringLiteral("WaterfallView"));
        EXPECT_NE(v, nullptr);
        return *v;
    }

    // A click (press and release in place) on the waterfall at x, halfway down.
    void clickAt(double x) {
        WaterfallRenderer* r = view().renderer();
        const QPointF at(x, r->height() / 2.0);
        for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, r->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(r, &e);
        }
    }

    // corv run as another terminal; its exit status and output.
    int runCorv(const std::vector<std::string>& args, std::string& out) {
        std::vector<std::string> all = {corv};
        all.insert(all.end(), args.begin(), args.end());
        return testing::runBeside(*daemon, all, &out, 60s);
    }

    // The channel as the daemon holds it, asked with `corv state --json`.
    std::optional<DaemonChannel> daemonChannel(const std::string& id) {
        std::string out;
        if (runCorv({"state", "--json"}, out) != 0) {
            ADD_FAILURE() << "corv state --json: " << out;
            return std::nullopt;
        }
        const auto state = nlohmann::json::parse(out, nullptr, false);
        if (!state.is_object() || !state.contains("channels")) {
            return std::nullopt;
        }
        for (const auto& c : state["channels"]) {
            if (c.value("channelId", std::string()) == id) {
                DaemonChannel d;
                // Protobuf's JSON: int64 as a string, and a field at its default left out.
                d.offsetHz = static_cast<int64_t>(jsonNumber(c.value("offsetHz", nlohmann::json(0))));
                d.squelchDB = jsonNumber(c.value("squelchDb", nlohmann::json()));
                return d;
            }
        }
        return std::nullopt;
    }

    // Waits, asking the daemon every half second, until it holds the channel within one column of
    // offset; the offset it holds last.
    std::optional<int64_t> channelNear(const std::string& id, int64_t offset, double columnHz) {
        std::optional<int64_t> held;
        const auto until = std::chrono::steady_clock::now() + kBound;
        while (std::chrono::steady_clock::now() < until) {
            if (const auto c = daemonChannel(id)) {
                held = c->offsetHz;
                if (std::abs(static_cast<double>(c->offsetHz - offset)) <= columnHz) {
                    return held;
                }
            }
            QTest::qWait(500);
        }
        return held;
    }

    // The whole screen as the X server holds it, kept as test-output/app_e2e/<name>.png.
    QImage shot(const char* name) {
        const QImage image =
            QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        QDir().mkpath(QString::fromUtf8(CORVANE_TEST_OUTPUT));
        image.save(QDir(QString::fromUtf8(CORVANE_TEST_OUTPUT)).filePath(QString::fromUtf8(name) + ".png"),
                   "PNG");
        return image;
    }
    // The screen under the renderer's window.
    QImage waterfallOf(const QImage& screen) {
        WaterfallRenderer* r = view().renderer();
        return screen.copy(QRect(r->mapToGlobal(QPoint(0, 0)), r->size()));
    }
};

// One frame drawn and swapped: a grab reads what the renderer drew, never an older frame.
bool drawn(WaterfallRenderer& r) {
    QSignalSpy swapped(&r, &QOpenGLWindow::frameSwapped);
    r.update();
    return swapped.wait(30'000);
}

// How far a pixel lies above the ramp's lowest stop: the sum of its channels over the stop's.
int aboveFloorStop(QRgb pixel) {
    const auto stop = Theme::levelStopsRGB()[0];
    const int floor = static_cast<int>(std::lround(255 * (stop[0] + stop[1] + stop[2])));
    return qRed(pixel) + qGreen(pixel) + qBlue(pixel) - floor;
}

// The brightest of the three columns about x in row y.
int brightestNear(const QImage& image, int x, int y) {
    int best = -1000;
    for (int dx = -1; dx <= 1; ++dx) {
        best = std::max(best, aboveFloorStop(image.pixel(std::clamp(x + dx, 0, image.width() - 1), y)));
    }
    return best;
}

// The rows of the image in which the column at x stands well above the lowest stop.
int rowsAbove(const QImage& image, int x) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        n += brightestNear(image, x, y) > 60 ? 1 : 0;
    }
    return n;
}

// A pane's pixels by what they show: the ground, the fade between it and the ramp's lowest stop,
// and the ramp.
struct Shown {
    int ground = 0;
    int fading = 0;
    int ramp = 0;
};

Shown shownIn(const QImage& image) {
    const int stopGreen = static_cast<int>(std::lround(255 * Theme::levelStopsRGB()[0][1]));
    Shown n;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (p == Theme::ground().rgb()) {
                ++n.ground;
            } else if (qGreen(p) < stopGreen) {
                ++n.fading;
            } else {
                ++n.ramp;
            }
        }
    }
    return n;
}

std::ostream& operator<<(std::ostream& out, const Shown& n) {
    return out << n.ground << " ground, " << n.fading << " fading, " << n.ramp << " on the ramp";
}

TEST_F(LiveWaterfallTest, TheRecordingFillsTheWaterfallAndTheMouseAndTheSquelchReachTheDaemon) {
    AppSession& s = *session;
    const SpectrumFeed& feed = *s.fields().spectrum;
    ASSERT_TRUE(waitFor([&] {
        return s.fields().heldChannel.id && s.channel() && s.capture() && feed.rows >= 30 &&
               !std::isnan(feed.heldFloor.floorDB);
    })) << testing::fileText(appLog);
    const std::string channel = *s.fields().heldChannel.id;
    ASSERT_EQ(s.capture()->center_hz(), kDemoCentre);
    WaterfallView& v = view();
    WaterfallRenderer* r = v.renderer();
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(r));
    const auto cols = v.columns();
    ASSERT_TRUE(cols);
    const double columnHz = static_cast<double>(cols->span()) / cols->width;
    const auto xOf = [&](int64_t offset) {
        return cols->x(static_cast<double>(kDemoCentre) + static_cast<double>(offset));
    };

    // Tuned to 446.1 MHz by a click at its column.
    clickAt(xOf(0));
    const auto centred = channelNear(channel, 0, columnHz);
    ASSERT_TRUE(centred);
    EXPECT_LE(std::abs(static_cast<double>(*centred)), columnHz)
        << "the channel stays at " << *centred << " Hz";

    // The waterfall fills: as many rows as the pane is high have come.
    ASSERT_TRUE(waitFor([&] {
        const WaterfallUniforms& u = r->uniforms();
        return u.height > 0 && u.rowsWritten >= static_cast<uint32_t>(u.height * u.rowsPerPixel) + 2;
    })) << "rows "
        << r->uniforms().rowsWritten << " for " << r->uniforms().height << " px";
    QImage live = waterfallOf(shot("live"));
    ASSERT_FALSE(live.isNull());
    // Rows down to the bottom: no pixel row is all ground. The AM tone's column stands above the
    // floor all the way down, where a quiet column does not.
    int empty = 0;
    for (int y = 0; y < live.height(); ++y) {
        bool drawnRow = false;
        for (int x = 0; x < live.width() && !drawnRow; ++x) {
            drawnRow = live.pixel(x, y) != Theme::ground().rgb();
        }
        empty += drawnRow ? 0 : 1;
    }
    EXPECT_EQ(empty, 0) << "pixel rows left to the ground";
    const int filled = live.height();
    const int tone = rowsAbove(live, static_cast<int>(xOf(kAMTone)));
    const int quiet = rowsAbove(live, static_cast<int>(xOf(kQuiet)));
    EXPECT_GE(tone, filled * 95 / 100)
        << "the AM tone's column is above the floor in " << tone << " of " << filled << " rows";
    EXPECT_LE(quiet, filled / 2) << "a quiet column is above the floor in " << quiet << " of " << filled
                                 << " rows";
    const Shown before = shownIn(live);

    // A click at voice-a's column moves the app's channel there, within one column.
    clickAt(xOf(kVoiceA));
    const auto moved = channelNear(channel, kVoiceA, columnHz);
    ASSERT_TRUE(moved);
    EXPECT_LE(std::abs(static_cast<double>(*moved - kVoiceA)), columnHz)
        << "the channel is at " << *moved << " Hz";

    // corv sets the squelch on the app's channel: the ramp's floor moves to it per bin, and the 6 dB
    // under it fade to the ground.
    std::string out;
    ASSERT_EQ(runCorv({"set", "--channel", channel, "squelch", "-45"}, out), 0) << out;
    const auto held = daemonChannel(channel);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->squelchDB, -45.0);
    ASSERT_TRUE(waitFor([&] { return s.channel() && s.channel()->squelch_db() == -45.0; }));
    const auto perBin = s.squelchPerBinDB();
    ASSERT_TRUE(perBin);
    ASSERT_TRUE(waitFor([&] { return v.inputs().floorDB == *s.squelchPerBinDB(); }))
        << "the view's floor stays at " << v.inputs().floorDB << " dBFS, not " << *perBin;
    EXPECT_EQ(v.inputs().fadeDB, WaterfallView::squelchFadeDB);

    // A frame drawn now, held against the fragment function over the same rows: later rows land in
    // slots older than any the pane shows.
    ASSERT_TRUE(drawn(*r));
    const QImage frame = r->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const WaterfallUniforms u = r->uniforms();
    EXPECT_FLOAT_EQ(u.floorU8, (*perBin + common::DBU8::offset) * common::DBU8::scale);
    EXPECT_FLOAT_EQ(u.fadeU8, WaterfallView::squelchFadeDB * common::DBU8::scale);
    const auto cpu = WaterfallPixels::image(u, feed.waterfall, Theme::levelStopsRGB());
    // The tuned band and the pointer line lie over the rows; the CPU copy draws the rows alone.
    const auto band = v.tunedBand()->edges();
    const auto pointer = v.pointerOverlay()->lineX();
    const auto overlaid = [&](int x) {
        return (band && x >= band->first - 1 && x <= band->second + 1) ||
               (pointer && std::abs(x - *pointer) <= 1);
    };
    QImage expected(frame.size(), QImage::Format_RGB32);
    int differing = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb want =
                cpu[static_cast<size_t>(y) * static_cast<size_t>(frame.width()) + static_cast<size_t>(x)];
            const QRgb got = frame.pixel(x, y);
            expected.setPixel(x, y, want);
            differing += !overlaid(x) && (std::abs(qRed(want) - qRed(got)) > 2 ||
                                          std::abs(qGreen(want) - qGreen(got)) > 2 ||
                                          std::abs(qBlue(want) - qBlue(got)) > 2)
                             ? 1
                             : 0;
        }
    }
    if (differing > frame.width() * frame.height() / 100) {
        frame.save(QDir(QString::fromUtf8(CORVANE_TEST_OUTPUT)).filePath(QStringLiteral("squelch-frame.png")),
                   "PNG");
        expected.save(
            QDir(QString::fromUtf8(CORVANE_TEST_OUTPUT)).filePath(QStringLiteral("squelch-cpu.png")), "PNG");
    }
    EXPECT_LE(differing, frame.width() * frame.height() / 100)
        << differing << " pixels differ from the CPU copy";
    const Shown drawnNow = shownIn(frame);
    EXPECT_GT(drawnNow.fading, frame.width() * frame.height() / 20) << drawnNow;
    // On the screen: the fade shows, and the lower floor brings more of the noise onto the ramp than
    // the demo's own squelch did.
    const QImage squelched = waterfallOf(shot("squelch"));
    const Shown after = shownIn(squelched);
    EXPECT_GT(after.fading, squelched.width() * squelched.height() / 20) << after;
    EXPECT_LT(after.ground + after.fading, before.ground + before.fading)
        << "the demo's squelch: " << before << "; at -45 dBFS: " << after;
}

} // namespace
} // namespace corvane::app

int main(int argc, char** argv) {
    corvane::app::testing::useGLDisplay();
    QApplication app(argc, argv);
    // Qt took the locale from the environment; numbers are read and written the C way, as the app does.
    const corvane::testing::ScopedLocale numbers(LC_NUMERIC, "C");
    corvane::app::Theme::applyTo(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
