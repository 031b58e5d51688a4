/*
 * Checks the splash from its numbers to its pixels: the flight between two marks, the values of
 * each phase and the blend between them, the motion setting, the probe's reported frame, the
 * mark's geometry and accessibility, and the painted layers. Expected numbers are written out by
 * hand in tables or beside the call, so a change to a constant in the drawing code has to be
 * repeated here. The tests that build widgets need a QApplication to exist before they run.
 */
#include "Splash/BrandMark.hpp"
#include "Splash/ReduceMotion.hpp"
#include "Splash/SplashFlight.hpp"
#include "Splash/SplashValues.hpp"
#include "Splash/SplashView.hpp"
#include "Splash/WindowFrameProbe.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <map>

namespace corvane::app {
namespace {

// A rectangle of the given width and height centred on (x, y).
QRectF around(double x, double y, double w, double h) {
    return QRectF(x - w / 2, y - h / 2, w, h);
}

TEST(SplashFlight, MovesAndScalesTheMarkOntoTheToolbarsInWindowCoordinates) {
    // A 26-wide mark at (100, 300) and a 13-wide one at (40, 500) with y up, in a window 820 high:
    // in Qt's coordinates (y down) they sit at y 520 and 320.
    const double h = 820;
    const auto flight = SplashFlight::make(around(100, h - 300, 26, 26), around(40, h - 500, 13, 13));
    ASSERT_TRUE(flight);
    // From (100, 520) to (40, 320) is 60 left and 200 up, negative because y grows downward. The
    // scale is the ratio of widths, 13 / 26.
    EXPECT_EQ(flight->offset, QPointF(-60, -200));
    EXPECT_DOUBLE_EQ(flight->scale, 0.5);
    const SplashValues leaving = SplashValues::of(SplashPhase::leaving, flight, false, 1000);
    // The view scales the painter, line included, so the line is widened beforehand: 1.2 / 0.5 =
    // 2.4. That lands on 1.2, the default stroke of a mark 13 wide.
    EXPECT_DOUBLE_EQ(leaving.markLineWidth, 2.4) << "drawn 1.2 wide after the scale";
    EXPECT_DOUBLE_EQ(leaving.markLineWidth * leaving.markScale, 1.2);

    // No flight comes from a missing rectangle, nor from these widths: 0 would be the divisor of
    // the scale, and -3 would make the scale negative.
    const std::optional<QRectF> none;
    const QRectF good = around(10, 10, 26, 26);
    const struct {
        const char* what;
        std::optional<QRectF> from, to;
    } refused[] = {
        {"no splash mark", none, good},
        {"no toolbar mark", good, none},
        {"a splash mark without width", QRectF(5, 5, 0, 26), good},
        {"a toolbar mark of negative width", good, QRectF(5, 5, -3, 13)},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(SplashFlight::make(c.from, c.to), std::nullopt) << c.what;
    }
}

TEST(SplashValues, EachPhaseDrawsWhatItShould) {
    const SplashFlight flight{QPointF(-60, -200), 0.5};
    const double diagonal = 1600;
    struct Row {
        const char* what;
        SplashValues v;
        double overall, sweep, ground, strip, ringRadius, ringWidth, ringOpacity, markLine, markScale;
        QPointF offset;
        double markOpacity, word, tagline;
    };
    // When leaving, the ring grows to half the diagonal, 1600 / 2 = 800, while its line thins to
    // 0. Without a flight the mark has nowhere to go and fades in place. With reduced motion
    // nothing moves or wipes: mark, word and tagline stay at 1 and overall drops to 0, which hides
    // everything because the view multiplies each layer's opacity by it.
    const Row rows[] = {
        {"before", SplashValues::of(SplashPhase::before, flight, false, diagonal), 1, 0, 1, 0, 12.25, 1.5, 0, 1.5, 1,
         {}, 0, 0, 0},
        {"shown", SplashValues::of(SplashPhase::shown, flight, false, diagonal), 1, 0, 1, 0, 12.25, 1.5, 1, 1.5, 1,
         {}, 1, 1, 1},
        {"leaving with a flight", SplashValues::of(SplashPhase::leaving, flight, false, diagonal), 1, 1, 0, 1, 800, 0,
         0, 2.4, 0.5, QPointF(-60, -200), 1, 0, 0},
        {"leaving without one", SplashValues::of(SplashPhase::leaving, std::nullopt, false, diagonal), 1, 1, 0, 1, 800,
         0, 0, 1.5, 1, {}, 0, 0, 0},
        {"leaving, reduce motion", SplashValues::of(SplashPhase::leaving, flight, true, diagonal), 0, 0, 1, 1, 12.25,
         1.5, 0, 1.5, 1, {}, 1, 1, 1},
        {"done", SplashValues::of(SplashPhase::done, flight, false, diagonal), 1, 0, 1, 0, 12.25, 1.5, 0, 1.5, 1, {}, 0,
         0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_DOUBLE_EQ(r.v.overall, r.overall);
        EXPECT_DOUBLE_EQ(r.v.sweep, r.sweep);
        EXPECT_DOUBLE_EQ(r.v.ground, r.ground);
        EXPECT_DOUBLE_EQ(r.v.strip, r.strip);
        EXPECT_DOUBLE_EQ(r.v.ringRadius, r.ringRadius);
        EXPECT_DOUBLE_EQ(r.v.ringWidth, r.ringWidth);
        EXPECT_DOUBLE_EQ(r.v.ringOpacity, r.ringOpacity);
        EXPECT_DOUBLE_EQ(r.v.markLineWidth, r.markLine);
        EXPECT_DOUBLE_EQ(r.v.markScale, r.markScale);
        EXPECT_EQ(r.v.markOffset, r.offset);
        EXPECT_DOUBLE_EQ(r.v.markOpacity, r.markOpacity);
        EXPECT_DOUBLE_EQ(r.v.word, r.word);
        EXPECT_DOUBLE_EQ(r.v.tagline, r.tagline);
    }
    const SplashValues a = SplashValues::of(SplashPhase::shown, flight, false, diagonal);
    const SplashValues b = SplashValues::of(SplashPhase::leaving, flight, false, diagonal);
    // Equality compares the doubles exactly, so both ends of the blend must come back without a
    // rounding remainder.
    EXPECT_EQ(SplashValues::between(a, b, 0), a);
    EXPECT_EQ(SplashValues::between(a, b, 1), b);
    const SplashValues half = SplashValues::between(a, b, 0.5);
    EXPECT_DOUBLE_EQ(half.ringRadius, (12.25 + 800) / 2);
    EXPECT_EQ(half.markOffset, QPointF(-30, -100));
}

TEST(ReduceMotion, TheVariableWinsThenGnomesSetting) {
    struct Case {
        std::optional<std::string> variable;
        std::optional<std::string> gsettings; // none: it could not run
        bool on;
        bool asked;
    };
    // A variable with text decides alone and the setting is not asked for; an empty one counts as
    // unset. The setting's sense is inverted, so "false" turns reduced motion on, with or without
    // the newline after it. If the setting cannot be read, the answer is off.
    const Case cases[] = {
        {"1", "true", true, false},    {"0", "false", false, false}, {std::nullopt, "false\n", true, true},
        {std::nullopt, "true\n", false, true}, {std::nullopt, std::nullopt, false, true},
        {"", "false", true, true},
    };
    for (const Case& c : cases) {
        bool asked = false;
        const bool on = ReduceMotion::read([&](const char*) { return c.variable; },
                                           [&] {
                                               asked = true;
                                               return c.gsettings;
                                           });
        EXPECT_EQ(on, c.on) << c.variable.value_or("(unset)") << " / " << c.gsettings.value_or("(none)");
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(WindowFrameProbe, ReportsItsFrameInTheWindowAndTakesNoClick) {
    auto anchor = std::make_shared<WindowFrameAnchor>();
    QWidget window;
    window.resize(400, 300);
    auto* holder = new QWidget(&window);
    holder->setGeometry(50, 40, 200, 100);
    auto* probe = new WindowFrameProbe(anchor, holder);
    probe->setGeometry(10, 20, 26, 26);
    EXPECT_EQ(anchor->view, probe);
    EXPECT_EQ(anchor->frame(), std::nullopt) << "not in a shown window yet";
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The holder's place plus the probe's within it: 50 + 10 and 40 + 20.
    EXPECT_EQ(anchor->frame(), QRectF(60, 60, 26, 26));
    EXPECT_TRUE(probe->testAttribute(Qt::WA_TransparentForMouseEvents));
    // (70, 70) lies inside the probe, which spans 60 to 86 both ways, so finding the holder shows
    // the probe is skipped.
    EXPECT_EQ(window.childAt(70, 70), holder) << "the click reaches what lies behind";

    // A second probe on the same anchor takes over only when the first has left its window.
    auto* second = new WindowFrameProbe(anchor, holder);
    EXPECT_EQ(anchor->view, second);
    // Construction has just given the anchor to the second probe although the first is still in
    // the window. It is handed back by hand so that update(), which does respect the current
    // holder, can be tried.
    anchor->view = probe;
    second->update();
    EXPECT_EQ(anchor->view, probe);
    delete probe;
    EXPECT_EQ(anchor->view, nullptr) << "held weakly";
    second->update();
    EXPECT_EQ(anchor->view, second);
}

TEST(BrandMark, RingAndDotFollowTheSize) {
    struct Case {
        double size;
        std::optional<double> line;
        double stroke, radius, dot;
    };
    // The radius is (size - stroke) / 2, so the ring's outer edge touches the mark's square: (26 -
    // 2.4) / 2 = 11.8, and (26 - 1.5) / 2 = 12.25. A given line replaces the default stroke and
    // leaves the dot alone.
    const Case cases[] = {
        {13, std::nullopt, 1.2, 5.9, 3},
        {26, std::nullopt, 2.4, 11.8, 6},
        {26, 1.5, 1.5, 12.25, 6},
    };
    for (const Case& c : cases) {
        const BrandMark m{c.size, c.line, Qt::white};
        EXPECT_DOUBLE_EQ(m.strokeWidth(), c.stroke);
        EXPECT_DOUBLE_EQ(m.ringRadius(), c.radius);
        EXPECT_DOUBLE_EQ(m.dotDiameter(), c.dot);
    }
    // The ring's outline: the circle grown and shrunk by half the line.
    const QPainterPath ring = ringPath(QRectF(0, 0, 40, 40), 10, 2);
    // Radius 10 with a line of 2 covers 9 to 11 from the centre, hence 22 across. The points below
    // fall on the line, in the hole and just outside.
    EXPECT_NEAR(ring.boundingRect().width(), 22, 0.2);
    EXPECT_TRUE(ring.contains(QPointF(20 + 10, 20)));
    EXPECT_FALSE(ring.contains(QPointF(20, 20)));
    EXPECT_FALSE(ring.contains(QPointF(20 + 11.5, 20)));
    // With the radius held at 0, half the line remains as a disc of radius 1, about 2 across.
    EXPECT_TRUE(ringPath(QRectF(0, 0, 40, 40), -5, 2).boundingRect().width() <= 2.1) << "a negative radius is 0";
    for (double line : {0.0, -1.0}) {
        EXPECT_TRUE(ringPath(QRectF(0, 0, 40, 40), 10, line).isEmpty()) << "a line of " << line << " paints nothing";
    }
}

TEST(BrandMark, AssistiveTechnologiesDoNotSeeTheMark) {
    QWidget holder;
    auto* view = new BrandMarkView(BrandMark{13, std::nullopt, Qt::white}, &holder);
    // QAccessible keeps and owns the interface it returns, so the test deletes nothing.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::NoRole);
    EXPECT_TRUE(face->state().invisible);
    EXPECT_FALSE(face->state().focusable);
    EXPECT_TRUE(face->text(QAccessible::Name).isEmpty());
    // A plain widget beside it keeps its ordinary interface.
    auto* plain = new QWidget(&holder);
    // For a widget that is not decorative, has no role of its own and is no button, field or
    // picker, the factory returns null and Qt builds its own interface.
    QAccessibleInterface* other = QAccessible::queryAccessibleInterface(plain);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->role(), QAccessible::NoRole);
}

TEST(SplashView, ThePhasesPaintTheirLayers) {
    auto anchor = std::make_shared<WindowFrameAnchor>();
    SplashView splash(anchor);
    splash.resize(1360, 790);
    splash.setTopInset(38);
    // grab() paints at once into a pixmap, so the splash need not be shown, and the parts it
    // leaves unpainted stay transparent.
    const auto pixel = [&](const SplashValues& v, QPoint at) {
        splash.setValues(v);
        return splash.grab().toImage().pixelColor(at);
    };
    // The first point lies inside the 38 pixel band, the second far below the centred row, where
    // only the ground can paint.
    const QPoint toolbar(700, 10);
    const QPoint low(700, 700);
    // The resize event has not been delivered to the hidden widget yet; markSlot() is right all
    // the same because it works from the current width and height.
    const QPointF mark = splash.markSlot().center();
    const QPoint dot(static_cast<int>(mark.x()), static_cast<int>(mark.y()));
    const auto before = SplashValues::of(SplashPhase::before, std::nullopt, false, splash.diagonal());
    const auto shown = SplashValues::of(SplashPhase::shown, std::nullopt, false, splash.diagonal());
    const auto leaving = SplashValues::of(SplashPhase::leaving, std::nullopt, false, splash.diagonal());
    EXPECT_EQ(pixel(before, low).name(), "#0b0d0f");
    EXPECT_EQ(pixel(before, dot).name(), "#0b0d0f");
    EXPECT_EQ(pixel(shown, dot).name(), "#e8814a") << "the mark's dot";
    EXPECT_EQ(pixel(leaving, toolbar).name(), "#17191c") << "the toolbar's band";
    EXPECT_EQ(pixel(leaving, low).alpha(), 0) << "the ground is wiped";
    EXPECT_EQ(splash.accessibleName(), "Corvane, software defined radio");
    EXPECT_DOUBLE_EQ(splash.diagonal(), std::sqrt(1360.0 * 1360 + 790.0 * 790));
}

} // namespace
} // namespace corvane::app
