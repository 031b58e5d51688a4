/*
 * Puts a session into fixed states by storing its fields directly, shows a MainWindow on it and
 * compares the grabbed picture with a reference image of the same name. Table-driven tests build a
 * new harness for each row, apply the row's setup and pass the session to grabWindow(), while the
 * retune alert is grabbed from its own message box. The splash flag is static on MainWindow, so
 * the fixture sets it around each test and the splash test turns it back on itself. The last test
 * uses no reference image: it saves a grab and has an external program read two pixels from it.
 */
#include "ImageCompare.hpp"
#include "SessionHarness.hpp"
#include "Shell/MainWindow.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <functional>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::OpenSession;
using testing::SessionHarness;

const CorvaneError refused("UNAVAILABLE", "connection refused");

// The connection is the same for each caller, so the agent status alone separates the cases built
// on this: nullopt, enabled and requiresApproval each have their own reference image.
void unreachable(OpenSession& s, std::optional<DaemonAgent::Status> agent) {
    s.store(Field::connection, s.f_.connection, MirrorConnection::unavailable(refused, std::chrono::seconds(2)));
    s.store(Field::agentStatus, s.f_.agentStatus, agent);
}

// Live, with a radio plugged in; with a capture held unless told otherwise.
void live(OpenSession& s, const SessionHarness& h, bool capture = true, bool detached = false) {
    s.store(Field::connection, s.f_.connection, MirrorConnection::live());
    MirrorState m;
    v1::DeviceDescriptor d;
    d.set_device_id("dev_1");
    d.set_state(v1::AVAILABLE);
    m.devices.push_back(d);
    // Without a capture the device is still listed as available, which is the state behind
    // "empty_pick_band".
    if (capture) {
        v1::Capture cap;
        cap.set_capture_id("cap_1");
        cap.set_center_hz(446'000'000);
        cap.set_sample_rate(2'400'000);
        // A detached capture stays in the mirror and stays held under the same id; only this state
        // value differs from the normal live case.
        cap.set_state(detached ? v1::CAPTURE_DETACHED : v1::CAPTURE_ACTIVE);
        m.captures.push_back(cap);
        HeldObject<v1::Capture> held;
        held.adopted("cap_1", h.now());
        s.store(Field::heldCapture, s.f_.heldCapture, held);
    }
    // Replaces the whole mirror state, so a case that adds to it has to call live() first and
    // extend what is stored.
    s.store(Field::state, s.f_.state, m);
}

// The name serves as both the trace label and the reference image name, so renaming a row also
// means renaming its image.
struct Shot {
    const char* name;
    std::function<void(OpenSession&, SessionHarness&)> set;
};

// The optional callback runs once the window is exposed, for changes that need a window on screen.
// The checks here are EXPECT because gtest's fatal assertions cannot be used in a function that
// returns a value; after a failure the grab still goes ahead.
QImage grabWindow(SessionHarness& h, OpenSession& s, const std::function<void(MainWindow&)>& after = {}) {
    h.settle();
    MainWindow w(s);
    w.setReduceMotion(false);
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    if (after) {
        after(w);
    }
    // Delivers events queued by showing the window or by the callback, so that their effects are
    // in the grab.
    QApplication::processEvents();
    EXPECT_EQ(w.size(), QSize(1360, 820));
    return w.grab().toImage();
}

struct WindowScreenshots : ::testing::Test {
    void SetUp() override { MainWindow::setSplashPending(false); }
    // Restores the flag even when a test stops at a failed ASSERT, since it outlives the window
    // and the fixture.
    void TearDown() override { MainWindow::setSplashPending(true); }
    const testing::ImageCompare compare = testing::imageCompare(CORVANE_TEST_REFERENCES);
};

TEST_F(WindowScreenshots, EachEmptyWindowRuleWithAndWithoutItsButton) {
    // The first row stores nothing and so pictures the session just as the harness opens it.
    const Shot shots[] = {
        {"empty_connecting", [](OpenSession&, SessionHarness&) {}},
        {"empty_startup_error",
         [](OpenSession& s, SessionHarness&) {
             s.store(Field::startupError, s.f_.startupError,
                     std::optional(CorvaneError("INVALID_ARGUMENT", "the socket path is too long for a Unix socket")));
         }},
        {"empty_not_running", [](OpenSession& s, SessionHarness&) { unreachable(s, std::nullopt); }},
        {"empty_restart_engine",
         [](OpenSession& s, SessionHarness&) { unreachable(s, DaemonAgent::Status::enabled); }},
        {"empty_masked_unit",
         [](OpenSession& s, SessionHarness&) { unreachable(s, DaemonAgent::Status::requiresApproval); }},
        {"empty_retrying",
         [](OpenSession& s, SessionHarness&) {
             // Differs from unreachable() in the error, in the 500 ms delay instead of 2 s, and in
             // leaving the agent status untouched.
             s.store(Field::connection, s.f_.connection,
                     MirrorConnection::unavailable(CorvaneError("PERMISSION_DENIED", "the daemon refused this client"),
                                                   std::chrono::milliseconds(500)));
         }},
        {"empty_no_radio",
         [](OpenSession& s, SessionHarness&) {
             s.store(Field::connection, s.f_.connection, MirrorConnection::live());
         }},
        {"empty_pick_band", [](OpenSession& s, SessionHarness& h) { live(s, h, false); }},
        {"empty_unplugged", [](OpenSession& s, SessionHarness& h) { live(s, h, true, true); }},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        // A new session per row keeps fields stored by one row from showing up in the next.
        SessionHarness h;
        OpenSession& s = h.open();
        shot.set(s, h);
        // Checked before the grab, and fatal: a row that fails here ends the test, while an image
        // mismatch lets the remaining rows run.
        ASSERT_TRUE(s.emptyWords()) << "every rule empties the window";
        EXPECT_TRUE(compare.matches(grabWindow(h, s), shot.name));
    }
}

TEST_F(WindowScreenshots, PlacesColumnsAndStrips) {
    const Shot shots[] = {
        {"radio", [](OpenSession& s, SessionHarness& h) { live(s, h); }},
        {"library",
         [](OpenSession& s, SessionHarness& h) {
             live(s, h);
             s.setPlace(WindowPlace::library);
         }},
        {"inspector_hidden",
         [](OpenSession& s, SessionHarness& h) {
             live(s, h);
             s.setInspectorShown(false);
         }},
        {"engine_update",
         [](OpenSession& s, SessionHarness& h) {
             live(s, h);
             s.store(Field::engineUpdatePending, s.f_.engineUpdatePending, true);
         }},
        {"error_over_notice",
         [](OpenSession& s, SessionHarness& h) {
             live(s, h);
             s.setNotice(std::string("Imported 24 bookmarks from EU LPD and PMR Channels.csv"));
             s.setLastError(CorvaneError("CHIRP_UNREADABLE", "Latin.csv could not be read: it is not UTF-8 text"));
         }},
        {"notice_after_dismissal",
         [](OpenSession& s, SessionHarness& h) {
             live(s, h);
             s.setNotice(std::string("Imported 24 bookmarks from EU LPD and PMR Channels.csv"));
             s.setLastError(CorvaneError("CHIRP_UNREADABLE", "Latin.csv could not be read: it is not UTF-8 text"));
             // Clears only the error; the notice set before it must still be there to be pictured.
             s.setLastError(std::nullopt);
         }},
        {"assistant_shown",
         [](OpenSession& s, SessionHarness& h) {
             live(s, h);
             // Works on a copy of the state live() stored, so the device and capture survive when
             // the credential is added and the whole state is written back.
             MirrorState m = s.fields().state;
             m.ai.add_credentials()->set_provider("anthropic");
             s.store(Field::state, s.f_.state, m);
             s.setAssistantShown(true);
         }},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        SessionHarness h;
        OpenSession& s = h.open();
        shot.set(s, h);
        EXPECT_TRUE(compare.matches(grabWindow(h, s), shot.name));
    }
}

TEST_F(WindowScreenshots, TheRetuneAlert) {
    SessionHarness h;
    OpenSession& s = h.open();
    live(s, h);
    RetuneQuestion q;
    q.id = "q1";
    q.words = "Moving the radio stops the recording on 446.00625 MHz.";
    q.proceedLabel = "Move anyway";
    // The callbacks do nothing because the test only pictures the question and never answers it.
    q.proceed = [] {};
    q.cancel = [] {};
    s.store(Field::retuneQuestion, s.f_.retuneQuestion, std::optional(q));
    h.settle();
    MainWindow w(s);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Settles again now that the window is up, before looking for the box among its children.
    h.settle();
    auto* box = w.findChild<QMessageBox*>("RetuneQuestion");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    EXPECT_TRUE(compare.matches(box->grab().toImage(), "retune_alert"));
}

TEST_F(WindowScreenshots, SplashFramesPerPhase) {
    struct Frame {
        const char* name;
        SplashPhase phase;
        double progress;
        bool reduceMotion;
    };
    const Frame frames[] = {
        {"splash_before", SplashPhase::before, 1, false},
        {"splash_shown", SplashPhase::shown, 1, false},
        {"splash_fading_in", SplashPhase::shown, 0.5, false},
        {"splash_in_flight", SplashPhase::leaving, 0.5, false},
        {"splash_leaving_reduce_motion", SplashPhase::leaving, 0.5, true},
        {"splash_shown_reduce_motion", SplashPhase::shown, 1, true},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.name);
        SessionHarness h;
        OpenSession& s = h.open();
        live(s, h);
        // Overrides the fixture's setting, and has to come before grabWindow() constructs the
        // window.
        MainWindow::setSplashPending(true);
        const QImage shot = grabWindow(h, s, [&](MainWindow& w) {
            w.setReduceMotion(f.reduceMotion);
            // The leaving phase is entered from a fully shown splash. For "splash_in_flight" that
            // means shown first, then leaving at progress 0.5.
            if (f.phase == SplashPhase::leaving) {
                w.forceSplash(SplashPhase::shown);
            }
            w.forceSplash(f.phase, f.progress);
        });
        EXPECT_TRUE(compare.matches(shot, f.name));
    }
}

// The ground and chrome colours as ImageMagick reads them from the saved grab.
TEST_F(WindowScreenshots, ColoursReadIndependently) {
    const QString convert = QStandardPaths::findExecutable("convert");
    ASSERT_FALSE(convert.isEmpty()) << "scripts/setup installs imagemagick";
    SessionHarness h;
    OpenSession& s = h.open();
    live(s, h);
    h.settle();
    MainWindow w(s);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The process id keeps test processes running at the same time from overwriting each other's
    // file.
    const QString path = QDir::temp().filePath(QStringLiteral("corvane-colours-%1.png").arg(QCoreApplication::applicationPid()));
    ASSERT_TRUE(w.grab().toImage().save(path));
    // Crops a single pixel and returns its hex colour. For the point (30, 75) the crop is
    // "1x1+30+75", and seven characters from the '#' give a value such as "#0B0D0F". Without a '#'
    // the whole line is returned, so the failed comparison shows what was printed.
    const auto read = [&](QPoint at) {
        QProcess p;
        p.start(convert, {path, "-crop", QStringLiteral("1x1+%1+%2").arg(at.x()).arg(at.y()), "txt:-"});
        EXPECT_TRUE(p.waitForFinished(30'000));
        // A header line, then "0,0: (11,13,15)  #0B0D0F  srgb(11,13,15)".
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
        const QString pixel = lines.size() > 1 ? lines[1] : QString();
        const qsizetype hash = pixel.indexOf('#');
        return (hash < 0 ? pixel : pixel.mid(hash, 7)).toStdString();
    };
    // The gutter's ground block, level with the spectrum, and the toolbar.
    const QWidget* gutter = w.findChild<QWidget*>("GutterColumn");
    const QWidget* toolbar = w.findChild<QWidget*>("toolbar");
    ASSERT_TRUE(gutter && toolbar);
    // The grab covers the whole window, so points inside a child are mapped to window coordinates
    // first. They are used directly as image pixels, which relies on a device pixel ratio of 1.
    EXPECT_EQ(read(gutter->mapTo(&w, QPoint(30, 75))), "#0B0D0F");
    EXPECT_EQ(read(toolbar->mapTo(&w, QPoint(toolbar->width() / 2 + 100, toolbar->height() / 2))), "#17191C");
    QFile::remove(path);
}

} // namespace
} // namespace corvane::app
