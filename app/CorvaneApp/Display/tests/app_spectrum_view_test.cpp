#include "AccessibilityAudit.hpp"
#include "Display/ChartCatcher.hpp"
#include "Display/ChartOverlays.hpp"
#include "Display/SpectrumChips.hpp"
#include "Display/SpectrumView.hpp"
#include "Display/WaterfallGutter.hpp"
#include "FakeWriteStream.hpp"
#include "SessionHarness.hpp"
#include "Theme/Theme.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::manifestOf;
using testing::OpenSession;
using testing::SessionHarness;

// A capture at 446 MHz over 2.4 MHz, its channel at an offset, the span and centre given.
void holdRadio(SessionHarness& h, OpenSession& s, int64_t offset, uint64_t span = 2'400'000,
               uint64_t centre = 446'000'000) {
    s.store(Field::connection, s.f_.connection, MirrorConnection::live());
    MirrorState m;
    v1::Capture cap;
    cap.set_capture_id("cap_1");
    cap.set_center_hz(446'000'000);
    cap.set_sample_rate(2'400'000);
    m.captures.push_back(cap);
    v1::Channel ch;
    ch.set_channel_id("chan_1");
    ch.set_capture_id("cap_1");
    ch.set_offset_hz(offset);
    ch.set_bandwidth_hz(12'500);
    ch.set_squelch_db(NAN);
    m.channels.push_back(ch);
    v1::Job record;
    record.set_job_id("job_1");
    record.set_state(v1::RUNNING);
    // The window's own record job: the tuned frequency in the channel's mode, on no channel of its own.
    record.mutable_record()->set_frequency_hz(static_cast<uint64_t>(446'000'000 + offset));
    record.mutable_record()->set_mode(ch.mode());
    m.jobs.push_back(record);
    s.store(Field::state, s.f_.state, m);
    h.hold(s, "cap_1", "chan_1");
    s.store(Field::viewSpanHz, s.f_.viewSpanHz, std::optional<uint64_t>(span));
    s.store(Field::viewCentreHz, s.f_.viewCentreHz, std::optional<uint64_t>(centre));
    h.settle();
}

// Rows into the feed as its stream would hand them, then its one announcement.
void feedRows(SpectrumFeed& feed, int n, uint64_t firstSample = 0, float level = -95) {
    for (int i = 0; i < n; ++i) {
        FFTRow r;
        r.seq = static_cast<uint64_t>(i + 1);
        r.time.set_capture_id("cap_1");
        r.time.set_sample_index(firstSample + static_cast<uint64_t>(i) * 80'000);
        r.levelsDB.assign(2048, level);
        feed.ingest(r);
    }
    Q_EMIT feed.changed(SpectrumFeed::latestChanged | SpectrumFeed::holdChanged | SpectrumFeed::rowsChanged);
}

template <class W> W* child(QWidget& parent, const char* name) {
    auto* w = parent.findChild<W*>(QString::fromUtf8(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

struct SpectrumViewTest : ::testing::Test {
    SessionHarness h;

    std::unique_ptr<SpectrumView> view(OpenSession& s, int w = 800, int hgt = 150) {
        auto v = std::make_unique<SpectrumView>(s);
        v->resize(w, hgt);
        v->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(v.get()));
        return v;
    }
};

TEST_F(SpectrumViewTest, TheChipShowsHidesAndClearsTheHold) {
    OpenSession& s = h.open();
    holdRadio(h, s, 0);
    auto v = view(s);
    EXPECT_EQ(v->objectName(), "SpectrumView");
    auto* toggle = child<QAbstractButton>(*v, "spectrum.maxhold");
    auto* clear = child<QAbstractButton>(*v, "spectrum.clear");
    ASSERT_TRUE(toggle && clear);
    EXPECT_TRUE(s.fields().maxHold);
    EXPECT_EQ(toggle->toolTip(), "Hide max hold");
    // Nothing folded yet: nothing to clear.
    EXPECT_FALSE(clear->isEnabled());

    QTest::mouseClick(toggle, Qt::LeftButton);
    h.settle();
    EXPECT_FALSE(s.fields().maxHold);
    EXPECT_EQ(toggle->toolTip(), "Show max hold");

    // The hold folds while hidden, and clear works on it all the same.
    SpectrumFeed& feed = *s.f_.spectrum;
    feedRows(feed, 3);
    EXPECT_TRUE(clear->isEnabled());
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(feed.hold.levelsDB.empty());
    EXPECT_EQ(feed.hold.rows, 0);
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_EQ(h.log->linesOf("spectrum"), std::vector<std::string>{"max hold cleared"});

    QTest::mouseClick(toggle, Qt::LeftButton);
    h.settle();
    EXPECT_TRUE(s.fields().maxHold);
    EXPECT_EQ(toggle->toolTip(), "Hide max hold");
    // The chip sits 8 points in from the corner.
    EXPECT_EQ(toggle->parentWidget()->pos(), QPoint(8, 8));
}

// However short or narrow the chart, no label's plate lies on another's nor on the max-hold chip;
// the floor label gives way along its line to the corner values, and a relative label with no room
// left is left out. Only on a chart narrower than the chip may a corner value lie under it.
TEST_F(SpectrumViewTest, LabelsNeverLieOnOneAnotherNorOnTheChip) {
    OpenSession& s = h.open();
    holdRadio(h, s, 0);
    SpectrumFeed& feed = *s.f_.spectrum;
    feed.subscribe(*s.capture());
    feedRows(feed, 12, 0, -59);
    h.settle();
    ASSERT_FALSE(std::isnan(feed.heldFloor.floorDB));
    auto v = view(s);
    auto* toggle = child<QAbstractButton>(*v, "spectrum.maxhold");
    ASSERT_NE(toggle, nullptr);
    const QWidget* chip = toggle->parentWidget();
    const auto shows = [&](const QString& text) {
        const auto& all = v->drawnLabels();
        return std::any_of(all.begin(), all.end(),
                           [&](const SpectrumView::DrawnLabel& l) { return l.text == text; });
    };
    for (const QSize size : {QSize(800, 150), QSize(800, 140), QSize(800, 110), QSize(800, 90),
                             QSize(800, 60), QSize(260, 110), QSize(140, 60)}) {
        v->resize(size);
        v->grab();
        const auto& drawn = v->drawnLabels();
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
        const QRectF chipBox(chip->geometry());
        for (size_t i = 0; i < drawn.size(); ++i) {
            const std::string label = drawn[i].text.toStdString();
            EXPECT_GE(drawn[i].plate.left(), 0) << at << " " << label;
            const bool givesWay = drawn[i].text.startsWith(QLatin1Char('+')) ||
                                  drawn[i].text.startsWith(QStringLiteral("floor "));
            if (givesWay || size.width() >= 260) {
                EXPECT_FALSE(drawn[i].plate.intersects(chipBox)) << at << ": " << label << " under the chip";
            }
            for (size_t j = i + 1; j < drawn.size(); ++j) {
                EXPECT_FALSE(drawn[i].plate.intersects(drawn[j].plate))
                    << at << ": " << label << " on " << drawn[j].text.toStdString();
            }
        }
        const bool hasFloor = std::any_of(drawn.begin(), drawn.end(), [](const SpectrumView::DrawnLabel& l) {
            return l.text.startsWith(QStringLiteral("floor "));
        });
        if (size.width() >= 260) {
            EXPECT_TRUE(hasFloor) << at;
        }
        EXPECT_GE(drawn.size(), 3u) << at << ": the corner values and more";
    }
    // "+50" shows where there is room below the chip, and is left out where the chip would cover it.
    v->resize(800, 150);
    v->grab();
    EXPECT_TRUE(shows(QStringLiteral("+50")));
    v->resize(800, 110);
    v->grab();
    EXPECT_FALSE(shows(QStringLiteral("+50")));
    EXPECT_TRUE(shows(QStringLiteral("+30")) && shows(QStringLiteral("+10")));
}

TEST_F(SpectrumViewTest, TheEdgeMarkerBringsTheTunedChannelBack) {
    struct Case {
        const char* name;
        int64_t offset;
        bool shown;
        bool right;
    };
    for (const Case& c :
         {Case{"above the view", 1'000'000, true, true}, Case{"below the view", -1'000'000, true, false},
          Case{"inside the view", 20'000, false, false}}) {
        SCOPED_TRACE(c.name);
        SessionHarness local;
        OpenSession& s = local.open();
        holdRadio(local, s, c.offset, 240'000, 446'000'000);
        auto v = view(s);
        auto* marker = child<EdgeMarker>(*v, "spectrum.edge");
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->isVisible(), c.shown);
        if (!c.shown) {
            continue;
        }
        EXPECT_EQ(marker->toolTip(), "Show the tuned channel");
        EXPECT_EQ(marker->words().toStdString(), *s.edgeMarkerWords());
        if (c.right) {
            EXPECT_EQ(marker->geometry().right(), v->width() - 8 - 1);
        } else {
            EXPECT_EQ(marker->x(), 8);
        }
        EXPECT_NEAR(marker->geometry().center().y(), v->height() / 2, 1);
        QTest::mouseClick(marker, Qt::LeftButton);
        local.settle();
        const uint64_t tuned = static_cast<uint64_t>(446'000'000 + c.offset);
        EXPECT_EQ(local.log->linesOf("view"),
                  std::vector<std::string>{"back to the tuned channel at " + std::to_string(tuned) + " Hz"});
        EXPECT_EQ(s.fields().viewCentreHz, tuned);
        EXPECT_FALSE(marker->isVisible());
    }
}

// Whatever the mouse works on the chart, Tab reaches, named: the max-hold toggle, its clear once
// there is a hold, and the edge marker while it shows; Space on each does what its click does.
TEST_F(SpectrumViewTest, TabReachesTheChipsAndTheEdgeMarker) {
    OpenSession& s = h.open();
    holdRadio(h, s, 1'000'000, 240'000, 446'000'000);
    feedRows(*s.f_.spectrum, 3);
    auto v = view(s);
    v->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(v.get()));
    std::map<std::string, QString> reached;
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : v.get(), Qt::Key_Tab);
        if (QWidget* f = QApplication::focusWidget()) {
            reached[f->objectName().toStdString()] = testing::readingOf(f).name;
        }
    }
    EXPECT_EQ(reached,
              (std::map<std::string, QString>{{"spectrum.maxhold", QStringLiteral("Max hold")},
                                              {"spectrum.clear", QStringLiteral("Clear max hold")},
                                              {"spectrum.edge", QStringLiteral("Show the tuned channel")}}));
    const struct {
        const char* name;
        std::function<bool()> done;
    } presses[] = {{"spectrum.clear", [&] { return s.fields().spectrum->hold.rows == 0; }},
                   {"spectrum.maxhold", [&] { return !s.fields().maxHold; }},
                   {"spectrum.edge", [&] { return s.fields().viewCentreHz == uint64_t(447'000'000); }}};
    for (const auto& p : presses) {
        SCOPED_TRACE(p.name);
        auto* control = child<QWidget>(*v, p.name);
        ASSERT_NE(control, nullptr);
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, Qt::Key_Space);
        h.settle();
        EXPECT_TRUE(p.done());
    }
    // The toggle's state follows the hold when asked; its help says what a press does.
    EXPECT_FALSE(testing::readingOf(child<QWidget>(*v, "spectrum.maxhold")).checked);
    EXPECT_EQ(testing::readingOf(child<QWidget>(*v, "spectrum.maxhold")).description,
              QStringLiteral("Show max hold"));
}

// A chart control that a press makes idle or takes away keeps the focus in the chart: Clear stays
// focused with nothing left to clear and a second press does nothing; the edge marker, gone once the
// tuned channel is back in view, hands it to the chart's max-hold toggle, never to what follows the
// chart (the notice's Dismiss, where the next Space would dismiss it).
TEST_F(SpectrumViewTest, AControlAPressMakesIdleOrTakesAwayKeepsTheFocusInTheChart) {
    const struct {
        const char* pressed;
        const char* focusAfter;
        std::function<bool(OpenSession&)> done;
    } cases[] = {
        {"spectrum.clear", "spectrum.clear",
         [](OpenSession& s) { return s.fields().spectrum->hold.rows == 0; }},
        {"spectrum.edge", "spectrum.maxhold",
         [](OpenSession& s) { return s.fields().viewCentreHz == uint64_t(447'000'000); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pressed);
        SessionHarness local;
        OpenSession& s = local.open();
        holdRadio(local, s, 1'000'000, 240'000, 446'000'000);
        feedRows(*s.f_.spectrum, 3);
        QWidget window;
        auto* v = new SpectrumView(s, &window);
        v->setGeometry(0, 0, 800, 150);
        auto* dismiss = new QPushButton(QStringLiteral("Dismiss"), &window);
        dismiss->setObjectName(QStringLiteral("notice.dismiss"));
        dismiss->setFocusPolicy(Qt::TabFocus);
        dismiss->setGeometry(0, 150, 80, 20);
        window.resize(800, 170);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        auto* control = child<QWidget>(*v, c.pressed);
        ASSERT_NE(control, nullptr);
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, Qt::Key_Space);
        local.settle();
        QApplication::processEvents();
        EXPECT_TRUE(c.done(s));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "the focus was left with the window";
        EXPECT_EQ(focus->objectName().toStdString(), c.focusAfter);
        // Space again, where the focus is now.
        const auto cleared = local.log->linesOf("spectrum").size();
        const bool hold = s.fields().maxHold;
        QTest::keyClick(focus, Qt::Key_Space);
        local.settle();
        if (std::string(c.focusAfter) == "spectrum.clear") {
            EXPECT_EQ(local.log->linesOf("spectrum").size(), cleared) << "nothing more to clear";
        } else {
            EXPECT_NE(s.fields().maxHold, hold) << "Space works the toggle";
        }
        EXPECT_TRUE(dismiss->isVisible());
        EXPECT_FALSE(dismiss->hasFocus());
    }
}

// Max hold is a check box named by the words the chip shows, checked while the hold shows; a press
// sends its checked state to the bus, once.
TEST_F(SpectrumViewTest, MaxHoldIsACheckBoxWhoseStateIsTold) {
    OpenSession& s = h.open();
    holdRadio(h, s, 0);
    auto v = view(s);
    auto* toggle = child<QWidget>(*v, "spectrum.maxhold");
    ASSERT_NE(toggle, nullptr);
    testing::HeardEvents heard;
    ASSERT_TRUE(heard.listening());
    const struct { bool on; } states[] = {{false}, {true}};
    for (const auto& st : states) {
        SCOPED_TRACE(st.on ? "shown again" : "hidden");
        heard.clear();
        ASSERT_TRUE(testing::act(toggle, QAccessibleActionInterface::pressAction()));
        h.settle();
        QApplication::processEvents();
        EXPECT_EQ(s.fields().maxHold, st.on);
        const testing::Reading r = testing::readingOf(toggle);
        EXPECT_EQ(r.role, QAccessible::CheckBox) << r;
        EXPECT_EQ(r.name, QStringLiteral("Max hold")) << r;
        EXPECT_TRUE(r.checkable) << r;
        EXPECT_EQ(r.checked, st.on) << r;
        EXPECT_EQ(heard.words(), std::vector<std::string>{"checked of spectrum.maxhold"});
    }
}

TEST_F(SpectrumViewTest, ADragGoesToChartDragAndAClickTunesOnce) {
    OpenSession& s = h.open();
    holdRadio(h, s, 0);
    static testing::FakeWriteStream writes; // outlives the session's writer
    s.f_.writes = WriteCoalescer::make(std::chrono::milliseconds(1), writes.stream());
    auto v = view(s);
    ChartCatcher* catcher = v->catcher();
    ASSERT_NE(catcher, nullptr);
    QTest::mousePress(catcher, Qt::LeftButton, {}, QPoint(100, 80));
    QTest::mouseMove(catcher, QPoint(101, 80)); // under the 3 px threshold: no drag yet
    QTest::mouseMove(catcher, QPoint(200, 80));
    QTest::mouseMove(catcher, QPoint(300, 80));
    QTest::mouseRelease(catcher, Qt::LeftButton, {}, QPoint(300, 80));
    const auto columns = v->columns();
    ASSERT_TRUE(columns);
    const auto hz = [&](double x) { return std::to_string(columns->hz(x)); };
    auto lines = h.log->linesOf("tune");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "drag from " + hz(200) + " Hz");
    EXPECT_EQ(lines.back(), "drag end at " + hz(300) + " Hz");
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("drag"); }),
        2);

    // The drag's own tunes are quiet; the session asks for where it ended.
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(s.fields().requestedHz, columns->hz(300));
    QTest::mouseClick(catcher, Qt::LeftButton, {}, QPoint(400, 80));
    lines = h.log->linesOf("tune");
    ASSERT_EQ(lines.size(), 3u);
    const int64_t offset = static_cast<int64_t>(columns->hz(400)) - 446'000'000;
    EXPECT_EQ(lines.back(), hz(400) + " Hz (offset " + std::to_string(offset) + ")");
    EXPECT_EQ(s.fields().requestedHz, columns->hz(400));
}

TEST_F(SpectrumViewTest, APointerMoveShowsTheBadgeWhoseLevelFollowsTheRows) {
    OpenSession& s = h.open();
    holdRadio(h, s, 0);
    auto v = view(s);
    SpectrumFeed& feed = *s.f_.spectrum;
    feedRows(feed, 3, 0, -60);
    ChartCatcher* catcher = v->catcher();
    PointerOverlay* overlay = v->pointerOverlay();
    ASSERT_TRUE(catcher && overlay);
    EXPECT_EQ(overlay->badge(), std::nullopt);
    QTest::mouseMove(catcher, QPoint(400, 50));
    h.settle();
    ASSERT_TRUE(s.fields().pointerHz);
    ASSERT_TRUE(overlay->badge());
    EXPECT_EQ(overlay->badge()->mouse, (ChartPoint{400, 50}));
    EXPECT_EQ(overlay->badge()->text.toStdString(), s.pointerWords(*s.fields().pointerHz, -60));
    EXPECT_NE(overlay->badge()->text.indexOf(QStringLiteral(" MHz \u00B7 ")), -1);
    EXPECT_TRUE(overlay->lineX());
    // A new row moves the level the badge reads.
    feedRows(feed, 1, 400'000, -50);
    EXPECT_EQ(overlay->badge()->text.toStdString(), s.pointerWords(*s.fields().pointerHz, -50));
    // Leaving the chart takes line and badge away.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(catcher, &leave);
    h.settle();
    EXPECT_EQ(s.fields().pointerHz, std::nullopt);
    EXPECT_EQ(overlay->badge(), std::nullopt);
    EXPECT_EQ(overlay->lineX(), std::nullopt);
}

// A move of the line or a new badge repaints the old and the new line's columns and badge boxes,
// a pixel wider, never the whole chart; an edge far outside the chart stays inside it.
TEST(PointerOverlayTest, AChangeRepaintsTheOldAndNewLineAndBadgeOnly) {
    constexpr double w = 800;
    constexpr double h = 200;
    const PointerBadge a{{100, 50}, QStringLiteral("446.0000 MHz")};
    const PointerBadge b{{100, 50}, QStringLiteral("446.0000 MHz \u00B7 \u221260 dBFS")};
    const QRect boxA = PointerOverlay::badgeBox(a, w, h).toAlignedRect().adjusted(-1, -1, 1, 1);
    const QRect boxB = PointerOverlay::badgeBox(b, w, h).toAlignedRect().adjusted(-1, -1, 1, 1);
    ASSERT_NE(boxA, boxB);
    using Line = std::optional<double>;
    using Badge = std::optional<PointerBadge>;
    struct Case {
        const char* name;
        Line x0;
        Badge b0;
        Line x1;
        Badge b1;
        QRegion want;
    };
    const QRect line100(99, 0, 3, 200);
    const QRect line300(299, 0, 3, 200);
    for (const Case& c : {
             Case{"none to none", {}, {}, {}, {}, QRegion()},
             Case{"a line appears", {}, {}, 100.0, {}, QRegion(line100)},
             Case{"the line moves", 100.0, {}, 300.0, {}, QRegion(line100) + line300},
             Case{"a fractional line", {}, {}, 99.5, {}, QRegion(98, 0, 4, 200)},
             Case{"the badge's text grows", 100.0, a, 100.0, b, QRegion(line100) + boxA + boxB},
             Case{"line and badge go", 100.0, a, {}, {}, QRegion(line100) + boxA},
             Case{"a line far right", {}, {}, 1e12, {}, QRegion()},
             Case{"a line just left", {}, {}, -1e12, {}, QRegion()},
             Case{"a NaN line", {}, {}, std::nan(""), {}, QRegion()},
         }) {
        SCOPED_TRACE(c.name);
        const QRegion got = PointerOverlay::changed(c.x0, c.b0, c.x1, c.b1, w, h);
        EXPECT_EQ(got, c.want);
        EXPECT_TRUE((got - QRegion(-1, 0, 802, 200)).isEmpty());
    }
}

// --- Gutter ---

TEST(WaterfallGutterTest, LabelSpacingFollowsTheDisplayScale) {
    struct Case {
        double scale;
        double height;
        double spacing;
        int labels;
    };
    for (const Case& c : {Case{1, 299, 300, 0}, Case{1, 300, 300, 1}, Case{1, 900, 300, 3},
                          Case{2, 400, 150, 2}, Case{2, 299, 150, 1}, Case{0.5, 600, 300, 2}}) {
        SCOPED_TRACE(std::to_string(c.scale) + " at " + std::to_string(c.height));
        EXPECT_EQ(WaterfallGutter::spacing(c.scale), c.spacing);
        EXPECT_EQ(WaterfallGutter::labelCount(c.height, c.scale), c.labels);
    }
}

struct GutterTest : ::testing::Test {
    SessionHarness h;

    // The gutter rendered into an image of the given pixel ratio.
    static QImage render(QWidget& w, double ratio) {
        QImage image(w.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::black);
        w.render(&image);
        return image;
    }
    // Rows of the image (device pixels) where column x holds the colour.
    static std::vector<int> rowsOf(const QImage& image, int x, const QColor& colour) {
        std::vector<int> out;
        for (int y = 0; y < image.height(); ++y) {
            if (QColor(image.pixel(x, y)) == colour) {
                out.push_back(y);
            }
        }
        return out;
    }
    static bool inkBetween(const QImage& image, int y0, int y1) {
        for (int y = std::max(0, y0); y < std::min(image.height(), y1); ++y) {
            for (int x = image.width() / 2; x < image.width(); ++x) {
                if (QColor(image.pixel(x, y)) != Theme::panel()) {
                    return true;
                }
            }
        }
        return false;
    }
};

TEST_F(GutterTest, EmptyWithoutACapture) {
    OpenSession& s = h.open();
    WaterfallGutter g(s);
    g.resize(65, 400);
    const QImage image = render(g, 1);
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 5) {
            ASSERT_EQ(QColor(image.pixel(x, y)), Theme::panel()) << x << "," << y;
        }
    }
}

TEST_F(GutterTest, KeptBarsFollowTheRowsOfAKeptPartAtEachScale) {
    OpenSession& s = h.open();
    holdRadio(h, s, 0);
    SpectrumFeed& feed = *s.f_.spectrum;
    feed.subscribe(*s.capture());
    // 200 rows, 80,000 samples apart, the newest at 15,920,000; the part keeps the newest 60.
    feedRows(feed, 200);
    RecordingPart kept;
    kept.captureID = "cap_1";
    kept.startSample = 140 * 80'000;
    kept.endSample = 199 * 80'000;
    RecordingPart elsewhere = kept;
    elsewhere.captureID = "cap_9";
    elsewhere.startSample = 0;
    s.setManifests({{"job_1", manifestOf("job_1", {kept, elsewhere})}});
    h.settle();
    ASSERT_EQ(s.keptParts().size(), 2u);
    WaterfallGutter g(s);
    g.resize(65, 400);
    struct Case {
        double ratio;
        int barRows;     // device pixels of the bar
        int firstLabelY; // top of "−10 s" in points
    };
    for (const Case& c : {Case{1, 60, 294}, Case{2, 60, 144}}) {
        SCOPED_TRACE(c.ratio);
        const QImage image = render(g, c.ratio);
        const auto red = rowsOf(image, 1, Theme::accentRec());
        ASSERT_EQ(static_cast<int>(red.size()), c.barRows);
        EXPECT_EQ(red.front(), 0);
        EXPECT_EQ(red.back(), c.barRows - 1);
        // 3 points wide.
        EXPECT_EQ(QColor(image.pixel(static_cast<int>(3 * c.ratio) - 1, 0)), Theme::accentRec());
        EXPECT_EQ(QColor(image.pixel(static_cast<int>(3 * c.ratio), 0)), Theme::panel());
        // "now" on top, then "−10 s" where ten seconds of rows end.
        EXPECT_TRUE(inkBetween(image, static_cast<int>(4 * c.ratio), static_cast<int>(20 * c.ratio)));
        const int label = static_cast<int>(c.firstLabelY * c.ratio);
        EXPECT_FALSE(inkBetween(image, label - static_cast<int>(30 * c.ratio), label - 1));
        EXPECT_TRUE(inkBetween(image, label, label + static_cast<int>(14 * c.ratio)));
    }
}

TEST_F(GutterTest, ARunPastTheBottomStopsAtTheEdge) {
    OpenSession& s = h.open();
    holdRadio(h, s, 0);
    SpectrumFeed& feed = *s.f_.spectrum;
    feed.subscribe(*s.capture());
    feedRows(feed, 500);
    RecordingPart kept;
    kept.captureID = "cap_1";
    kept.startSample = 0;
    kept.endSample = 500 * 80'000;
    s.setManifests({{"job_1", manifestOf("job_1", {kept})}});
    h.settle();
    WaterfallGutter g(s);
    g.resize(65, 120);
    const QImage image = render(g, 1);
    EXPECT_EQ(rowsOf(image, 1, Theme::accentRec()).size(), 120u);
}

} // namespace
} // namespace corvane::app
