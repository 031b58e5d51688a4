/*
 * Drives WaterfallView and its helper functions against a session kept in a test harness, and
 * checks the outcome in the session's fields, in the logged "tune" lines and in the widgets. A
 * test usually opens a session, calls hold() to give it a live capture with one channel, then
 * shows a view and sends mouse or wheel events to its catcher. Expected frequencies come from the
 * view's own columns, which turn an x position into Hz, so they follow the same rounding as the
 * code under test. Cases that need no widget call the static functions with a session alone.
 */
#include "Display/ChartCatcher.hpp"
#include "Display/ChartGestures.hpp"
#include "Display/ChartOverlays.hpp"
#include "Display/WaterfallRenderer.hpp"
#include "Display/WaterfallView.hpp"
#include "FakeWriteStream.hpp"
#include "SessionHarness.hpp"
#include "Theme/EmptyWords.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::OpenSession;
using testing::SessionHarness;

struct WaterfallViewTest : ::testing::Test {
    // Outlives the session's writer, which sends to it until the session goes.
    testing::FakeWriteStream writes;
    // Members are destroyed in reverse order of declaration, so the harness and its sessions go
    // before writes does. Swapping the two would leave the session's writer with a stream that is
    // already gone.
    SessionHarness h;

    // A capture at centre Hz and rate, held with a channel at offset and bandwidth, the whole span
    // shown, with a writer so the session's tunes write.
    void hold(OpenSession& s, uint64_t centre, uint64_t rate, int64_t offset = 0,
              uint32_t bandwidth = 12'500) {
        hold(h, s, centre, rate, offset, bandwidth);
        s.f_.writes = WriteCoalescer::make(std::chrono::milliseconds(1), writes.stream());
    }
    // The offset-write lines of tunes at hz.
    static std::string offsetLine(uint64_t hz, uint64_t centre = 446'000'000) {
        // Both values become signed before the subtraction, because a frequency under the centre
        // would wrap as unsigned. 446100000 gives "446100000 Hz (offset 100000)", and 445900000
        // gives an offset of -100000.
        return std::to_string(hz) + " Hz (offset " + std::to_string(static_cast<int64_t>(hz) - static_cast<int64_t>(centre)) + ")";
    }
    // Static and given its harness, so a test that loops over cases can pass a local one. It
    // installs no writer; only the member overload above does that, so tests that expect offset
    // lines must go through that one.
    static void hold(SessionHarness& harness, OpenSession& s, uint64_t centre, uint64_t rate,
                     int64_t offset = 0, uint32_t bandwidth = 12'500) {
        v1::Capture cap;
        cap.set_capture_id("cap_1");
        cap.set_center_hz(centre);
        cap.set_sample_rate(rate);
        v1::Channel ch;
        ch.set_channel_id("chan_1");
        ch.set_capture_id("cap_1");
        ch.set_offset_hz(offset);
        ch.set_bandwidth_hz(bandwidth);
        ch.set_squelch_db(NAN); // no squelch
        harness.holdLive(s, cap, ch);
        // A view span equal to the sample rate, about the capture's own centre, makes the left and
        // right edges of the chart the edges of the capture.
        s.store(Field::viewSpanHz, s.f_.viewSpanHz, std::optional<uint64_t>(rate));
        s.store(Field::viewCentreHz, s.f_.viewCentreHz, std::optional<uint64_t>(centre));
        harness.settle();
    }

    // Returns only once the window is exposed, or with a recorded failure if it never is. The
    // default width of 800 px over a 2.4 MHz span makes one pixel 3000 Hz.
    std::unique_ptr<WaterfallView> view(OpenSession& s, int w = 800, int hgt = 400) {
        auto v = std::make_unique<WaterfallView>(s);
        v->resize(w, hgt);
        v->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(v.get()));
        return v;
    }

    // Reads the log of the fixture's own harness, so tunes made through a case's local harness do
    // not appear here.
    std::vector<std::string> tuneLines() const { return h.log->linesOf("tune"); }
};

TEST_F(WaterfallViewTest, OffscreenShowsTheNoWaterfallCardWithTheOverlaysAndMouseKept) {
    OpenSession& s = h.open();
    // The view is made before hold() so that the card can be seen hidden first and then shown by
    // the change of session state.
    auto v = view(s);
    auto* card = v->findChild<EmptyWords*>(QStringLiteral("waterfall.noWaterfall"));
    ASSERT_NE(card, nullptr);
    // While the window shows its own empty card ("Connecting to corvaned"), that one speaks alone.
    ASSERT_TRUE(s.emptyWords());
    EXPECT_FALSE(card->isVisible());
    hold(s, 446'000'000, 2'400'000);
    ASSERT_FALSE(s.emptyWords());
    EXPECT_EQ(v->objectName(), "WaterfallView");
    EXPECT_EQ(v->renderer(), nullptr); // QOpenGLWidget would crash under offscreen
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->headline(), "No waterfall");
    EXPECT_EQ(card->detail(),
              "The waterfall needs OpenGL 3.3 or OpenGL ES 3.0, and this display offers none.");
    EXPECT_LE(card->width(), 520);
    EXPECT_TRUE(v->tunedBand()->isVisible());
    EXPECT_TRUE(v->catcher()->isVisible());
    auto* border = v->findChild<QWidget*>(QStringLiteral("waterfall.border"));
    ASSERT_NE(border, nullptr);
    EXPECT_EQ(border->geometry(), QRect(0, 0, 800, 1));
    // The mouse still tunes.
    const auto cols = v->columns();
    ASSERT_TRUE(cols);
    QTest::mouseClick(v->catcher(), Qt::LeftButton, {}, QPoint(400, 100));
    EXPECT_EQ(s.fields().requestedHz, cols->hz(400));
    EXPECT_EQ(tuneLines(), std::vector<std::string>{offsetLine(cols->hz(400))});
}

TEST_F(WaterfallViewTest, FractionOfTheCapturesSpan) {
    OpenSession& s = h.open();
    EXPECT_EQ(WaterfallView::fraction(s, std::nullopt), 0);
    // Without a capture a known frequency gives 1, while a missing frequency gives 0 whether or
    // not there is a capture.
    EXPECT_EQ(WaterfallView::fraction(s, 100'000'000), 1); // no capture
    hold(s, 100'000'000, 2'400'000);
    struct Case {
        const char* name;
        std::optional<uint64_t> hz;
        float fraction;
    };
    // At 2.4 MS/s about 100 MHz the span runs from 98.8 to 101.2 MHz. 100.1 MHz lies 1.3 MHz above
    // the low edge, and 1.3 / 2.4 = 0.541667. Frequencies outside the span are clamped to 0 or 1.
    for (const Case& c : {
             Case{"no frequency", std::nullopt, 0},
             Case{"the low edge", 98'800'000, 0},
             Case{"the centre", 100'000'000, 0.5f},
             Case{"the high edge", 101'200'000, 1},
             Case{"100.1 MHz", 100'100'000, 0.541666667f},
             Case{"below the span", 90'000'000, 0},
             Case{"above the span", 120'000'000, 1},
             Case{"0 Hz", 0, 0},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(WaterfallView::fraction(s, c.hz), c.fraction);
    }
    // A rate of 0 leaves no span to divide by, and the result is 1, as without a capture.
    hold(s, 100'000'000, 0);
    EXPECT_EQ(WaterfallView::fraction(s, 100'000'000), 1);
}

TEST_F(WaterfallViewTest, TheRampStartsAtTheSquelchOrSixDBOverTheFloor) {
    struct Case {
        const char* name;
        float heldFloor;
        float squelchDBFS; // NaN: no squelch
        float floorDB;
        float fadeDB;
    };
    // Without a squelch the ramp starts 6 dB over the held floor, -95 + 6 = -89, and nothing
    // fades. An unknown floor stays NaN.
    for (const Case& c : {
             Case{"a held floor of -95 without a squelch", -95, NAN, -89, 0},
             Case{"no floor known yet", NAN, NAN, NAN, 0},
         }) {
        SCOPED_TRACE(c.name);
        // A fresh session for each case, with no capture held, which is why the visible range
        // checked below is empty.
        SessionHarness local;
        OpenSession& s = local.open();
        s.f_.spectrum->heldFloor.floorDB = c.heldFloor;
        const WaterfallInputs in = WaterfallView::inputsOf(s);
        // NaN never equals itself, so the unknown floor needs its own check.
        if (std::isnan(c.floorDB)) {
            EXPECT_TRUE(std::isnan(in.floorDB));
        } else {
            EXPECT_EQ(in.floorDB, c.floorDB);
        }
        EXPECT_EQ(in.fadeDB, c.fadeDB);
        EXPECT_EQ(in.rangeDB, 40);
        // No visible range: both edges at 0.
        EXPECT_EQ(in.viewLo, 0);
        EXPECT_EQ(in.viewHi, 0);
    }
    // With a squelch, the session's per-bin level starts the ramp and the 6 dB under it fade.
    OpenSession& s = h.open();
    hold(s, 446'000'000, 2'400'000);
    // The state is copied, changed and stored whole, so the change goes through the session's
    // store like any other.
    MirrorState m = s.fields().state;
    m.channels[0].set_squelch_db(-30);
    s.store(Field::state, s.f_.state, m);
    // With this floor the rule without a squelch would give -94 and no fade, so the fade of 6
    // below shows that the squelch was used instead.
    s.f_.spectrum->heldFloor.floorDB = -100;
    const auto perBin = s.squelchPerBinDB();
    ASSERT_TRUE(perBin);
    const WaterfallInputs in = WaterfallView::inputsOf(s);
    EXPECT_EQ(in.floorDB, *perBin);
    EXPECT_EQ(in.fadeDB, 6);
    EXPECT_EQ(in.viewLo, 0);
    EXPECT_EQ(in.viewHi, 1);
}

TEST_F(WaterfallViewTest, DragClickAndWheelTuneTheSession) {
    OpenSession& s = h.open();
    hold(s, 446'000'000, 2'400'000);
    auto v = view(s);
    ChartCatcher* c = v->catcher();
    const auto cols = v->columns();
    ASSERT_TRUE(cols);
    const std::string to320 = std::to_string(cols->hz(320));

    // A press, a move 20 px right with the button down, and the release: a drag.
    QTest::mousePress(c, Qt::LeftButton, {}, QPoint(300, 50));
    // The cursor changes on the press alone, before any movement has made it a drag.
    EXPECT_EQ(c->cursor().shape(), Qt::SizeHorCursor);
    // A move event names no button of its own; the one held down is given in the buttons argument,
    // and that is what makes this a drag and not a hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(320, 60), c->mapToGlobal(QPointF(320, 60)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c, &move);
    EXPECT_EQ(s.fields().pointerHz, cols->hz(320));
    QTest::mouseRelease(c, Qt::LeftButton, {}, QPoint(320, 60));
    EXPECT_EQ(c->cursor().shape(), Qt::CrossCursor);
    // Drag tunes write their offsets quietly.
    EXPECT_EQ(tuneLines(), (std::vector<std::string>{"drag from " + to320 + " Hz", "drag end at " + to320 + " Hz"}));
    // No offset line was logged for the drag, so the request is checked in the session's field.
    EXPECT_EQ(s.fields().requestedHz, cols->hz(320));

    // A click, after a move of 2 px only: one tune, no drag.
    const size_t before = tuneLines().size();
    QTest::mousePress(c, Qt::LeftButton, {}, QPoint(300, 50));
    // The pointer moves 40 px down but only 2 px across, so vertical travel does not turn a click
    // into a drag. The tune goes to the release at x 302, not to the press at 300.
    QMouseEvent nudge(QEvent::MouseMove, QPointF(302, 90), c->mapToGlobal(QPointF(302, 90)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c, &nudge);
    QTest::mouseRelease(c, Qt::LeftButton, {}, QPoint(302, 90));
    const auto lines = tuneLines();
    // The log still holds the drag's lines, so only those added after it are compared.
    const std::vector<std::string> clicked(lines.begin() + static_cast<long>(before), lines.end());
    EXPECT_EQ(clicked, std::vector<std::string>{offsetLine(cols->hz(302))});
    EXPECT_EQ(s.fields().requestedHz, cols->hz(302));
}

TEST_F(WaterfallViewTest, PointerAndWheel) {
    OpenSession& s = h.open();
    hold(s, 446'000'000, 2'400'000);
    auto v = view(s);
    ChartCatcher* c = v->catcher();
    const auto cols = v->columns();
    ASSERT_TRUE(cols);
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 30), c->mapToGlobal(QPointF(200, 30)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(c, &move);
    EXPECT_EQ(s.fields().pointerHz, cols->hz(200));
    h.settle();
    ASSERT_TRUE(v->pointerOverlay()->lineX());
    // The line's place goes from x to Hz and back. At 3000 Hz per pixel an error of 1 Hz moves it
    // by about 0.0003 px, well inside the tolerance.
    EXPECT_NEAR(*v->pointerOverlay()->lineX(), 200, 0.01);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(c, &leave);
    EXPECT_EQ(s.fields().pointerHz, std::nullopt);
    EXPECT_FALSE(v->pointer());

    // One wheel notch up: a tune a band step's tenth, or 1 kHz, above displayHz.
    const auto display = s.displayHz();
    ASSERT_TRUE(display);
    const auto band = s.band();
    const uint64_t step = band ? band->fineStepHz() : 1000;
    // An angle of 120 with no pixel delta is one notch of an ordinary mouse wheel.
    QWheelEvent notch(QPointF(100, 100), c->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(c, &notch);
    EXPECT_EQ(s.fields().requestedHz, *display + step);
    ASSERT_FALSE(tuneLines().empty());
    EXPECT_EQ(tuneLines().back(), offsetLine(*display + step));
    // Trackpad pixels below 20 report nothing yet.
    const size_t count = tuneLines().size();
    // The pixel delta marks this as a trackpad scroll. The same event is sent twice: 15 px stays
    // under the 20 px of a step, and the second brings the sum to 30 px, which makes exactly one
    // step down.
    QWheelEvent pixels(QPointF(100, 100), c->mapToGlobal(QPointF(100, 100)), QPoint(0, -15), QPoint(0, -15),
                       Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
    QApplication::sendEvent(c, &pixels);
    EXPECT_EQ(tuneLines().size(), count);
    // The next step goes down from the frequency now shown, the one asked for.
    QApplication::sendEvent(c, &pixels);
    // One step up and one step down cancel, so the request is back at the frequency shown at the
    // start.
    EXPECT_EQ(s.fields().requestedHz, *display);
    ASSERT_EQ(tuneLines().size(), count + 1);
    EXPECT_EQ(tuneLines().back(), offsetLine(*display));
}

TEST_F(WaterfallViewTest, TheTunedBandAndItsLowEdgeAtZeroHz) {
    struct Case {
        const char* name;
        uint64_t centre;
        int64_t offset;
        uint32_t bandwidth;
        uint64_t lowHz;
        uint64_t highHz;
    };
    // The edges lie half the bandwidth, 6250 Hz, either side of centre plus offset. In the first
    // case that is 446,100,000 ± 6250. In the second the channel sits at 3000 Hz, so the high edge
    // is 9250 and the low edge, which would be -3250, is held at 0.
    for (const Case& c : {
             Case{"inside the span", 446'000'000, 100'000, 12'500, 446'093'750, 446'106'250},
             // 3 kHz tuned with a 12.5 kHz channel: the low edge would wrap to about 1.8e19 Hz.
             Case{"below half the bandwidth", 600'000, -597'000, 12'500, 0, 9'250},
         }) {
        SCOPED_TRACE(c.name);
        SessionHarness local;
        OpenSession& s = local.open();
        hold(local, s, c.centre, 1'200'000, c.offset, c.bandwidth);
        const auto cols = ChartGestures::columns(s, 800);
        ASSERT_TRUE(cols);
        const auto band = ChartGestures::tunedBand(s, *cols);
        ASSERT_TRUE(band);
        EXPECT_DOUBLE_EQ(band->first, cols->x(static_cast<double>(c.lowHz)));
        EXPECT_DOUBLE_EQ(band->second, cols->x(static_cast<double>(c.highHz)));
        // A wrapped low edge would land far to the right of the high one, so the order of the two
        // is checked as well.
        EXPECT_LT(band->first, band->second);
    }
}

} // namespace
} // namespace corvane::app
