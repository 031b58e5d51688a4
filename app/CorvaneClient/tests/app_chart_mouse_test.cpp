/*
 * Pins down how ChartMouse turns raw presses, moves and scrolls into clicks, drags, pointer
 * reports and scroll amounts. A Recorder hooks into its four callbacks and writes each call down
 * as a word, so that a test can compare the whole sequence, order included. Steps or scroll events
 * are fed to a new ChartMouse for every table case, and the state left behind is checked as well.
 * The last test covers the static scrollTarget, which turns a scroll amount into a new frequency.
 */
#include "CorvaneClient/Display/ChartMouse.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

using corvane::app::testing::kLocaleSet;

// The callbacks' calls in order, as words: "pointer 3,0", "pointer none", "click 1,2", "drag 3,0",
// "drag end 3,0", "scroll 21".
struct Recorder {
    std::vector<std::string> calls;

    // The cast cuts off fractions, so the tables use whole pixels.
    static std::string at(ChartPoint p) {
        return std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y));
    }
    // The callbacks hold this Recorder's address, so it must neither move nor go away while m can
    // still call them.
    void attach(ChartMouse& m) {
        m.onPointer = [this](std::optional<ChartPoint> p) {
            calls.push_back("pointer " + (p ? at(*p) : "none"));
        };
        m.onClick = [this](ChartPoint p) { calls.push_back("click " + at(p)); };
        m.onDrag = [this](ChartPoint p, bool ended) {
            calls.push_back((ended ? "drag end " : "drag ") + at(p));
        };
        m.onScroll = [this](double amount) {
            calls.push_back("scroll " + std::to_string(std::lround(amount)));
        };
    }
};

struct Step {
    // leave carries no position; its x and y stay 0 and aren't used.
    enum Kind { down, drag, up, move, leave } kind;
    double x = 0;
    double y = 0;
};

// Only sideways travel makes a drag, from 3 px on: 2 px right and 40 down is still a click. Once
// started, a drag goes on even when the mouse returns to where it was pressed. Each drag step
// reports the pointer first and then the drag, while a release reports only its click or drag end.
TEST(ChartMouseTest, PressDragAndRelease) {
    ASSERT_TRUE(kLocaleSet);
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> calls;
    };
    for (const Case& c : std::vector<Case>{
             {"a press and release in place is a click",
              {{Step::down, 10, 10}, {Step::up, 10, 10}},
              {"click 10,10"}},
             {"2 px right and 40 down is still a click",
              {{Step::down, 10, 10}, {Step::drag, 12, 50}, {Step::up, 12, 50}},
              {"click 12,50"}},
             {"2 px left is still a click",
              {{Step::down, 10, 10}, {Step::drag, 8, 10}, {Step::up, 8, 10}},
              {"click 8,10"}},
             {"3 px right starts a drag, and the way back keeps reporting",
              {{Step::down, 10, 10}, {Step::drag, 13, 10}, {Step::drag, 10, 10}, {Step::up, 10, 10}},
              {"pointer 13,10", "drag 13,10", "pointer 10,10", "drag 10,10", "drag end 10,10"}},
             {"3 px left starts a drag too",
              {{Step::down, 10, 10}, {Step::drag, 7, 30}, {Step::up, 7, 30}},
              {"pointer 7,30", "drag 7,30", "drag end 7,30"}},
             {"a drag without a press is ignored", {{Step::drag, 50, 0}, {Step::up, 50, 0}}, {"click 50,0"}},
             {"a release with no press seen is a click", {{Step::up, 4, 5}}, {"click 4,5"}},
             {"after a drag the next press and release is a click",
              {{Step::down, 0, 0},
               {Step::drag, 9, 0},
               {Step::up, 9, 0},
               {Step::down, 20, 0},
               {Step::up, 21, 0}},
              {"pointer 9,0", "drag 9,0", "drag end 9,0", "click 21,0"}},
             {"moves and leaving report the pointer",
              {{Step::move, 5, 6}, {Step::leave}},
              {"pointer 5,6", "pointer none"}},
         }) {
        SCOPED_TRACE(c.name);
        ChartMouse m;
        Recorder r;
        r.attach(m);
        for (const Step& s : c.steps) {
            const ChartPoint p{s.x, s.y};
            switch (s.kind) {
            case Step::down:
                m.down(p);
                // The resize cursor appears on the press itself, before it is known whether a drag
                // will follow.
                EXPECT_EQ(m.cursor, ChartMouse::Cursor::resize);
                break;
            case Step::drag:
                m.drag(p);
                break;
            case Step::up:
                m.up(p);
                // A release puts everything back, even one without a press, so the next press
                // can't inherit an old start point or drag.
                EXPECT_EQ(m.cursor, ChartMouse::Cursor::crosshair);
                EXPECT_FALSE(m.downAt);
                EXPECT_FALSE(m.dragged);
                break;
            case Step::move:
                m.moved(p);
                break;
            case Step::leave:
                m.moved(std::nullopt);
                break;
            }
        }
        // Comparing the full list also catches calls that are extra or out of order.
        EXPECT_EQ(r.calls, c.calls);
    }
}

// State must be kept up even when nobody listens: the release still clears downAt, and the wheel
// line, worth a full 20 units, leaves no remainder.
TEST(ChartMouseTest, MissingCallbacksAreSkipped) {
    ChartMouse m;
    m.moved(ChartPoint{1, 1});
    m.down({0, 0});
    m.drag({10, 0});
    m.up({10, 0});
    m.scroll({1, false, false, false});
    EXPECT_FALSE(m.downAt);
    EXPECT_EQ(m.scrolled, 0);
}

// A wheel line counts as 20 units, while trackpad deltas are summed until they reach 20 in either
// direction. The whole sum is then reported and cleared: 15 + 6 gives 21 and leaves 0, not 1. The
// flags after the delta mark a trackpad, the start of a gesture, and momentum. A NaN has to be
// dropped before the sum, since adding it would make every later sum NaN.
TEST(ChartMouseTest, ScrollsAreSummedToTwentyUnits) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::vector<ChartScroll> events;
        std::vector<std::string> calls;
        double left; // the unreported remainder
    };
    for (const Case& c : std::vector<Case>{
             {"one wheel line is 20 at once", {{1, false}}, {"scroll 20"}, 0},
             {"a wheel line down", {{-1, false}}, {"scroll -20"}, 0},
             {"three wheel lines in one event", {{3, false}}, {"scroll 60"}, 0},
             {"trackpad 5, 5, 5 report nothing", {{5, true}, {5, true}, {5, true}}, {}, 15},
             {"a further 6 reports the whole 21",
              {{5, true}, {5, true}, {5, true}, {6, true}},
              {"scroll 21"},
              0},
             {"+15 then -15 report nothing", {{15, true}, {-15, true}}, {}, 0},
             {"momentum after the fingers lift is ignored", {{5, true}, {30, true, false, true}}, {}, 5},
             {"a new gesture drops the remainder", {{15, true}, {10, true, true}}, {}, 10},
             {"a new gesture starts from its own delta", {{15, true}, {25, true, true}}, {"scroll 25"}, 0},
             {"a delta that is not a number is ignored",
              {{15, true}, {nan, true}, {5, true}},
              {"scroll 20"},
              0},
         }) {
        SCOPED_TRACE(c.name);
        ChartMouse m;
        Recorder r;
        r.attach(m);
        for (const ChartScroll& e : c.events) {
            m.scroll(e);
        }
        EXPECT_EQ(r.calls, c.calls);
        // Checked besides the calls, because a wrong remainder would only show up at a later
        // scroll.
        EXPECT_EQ(m.scrolled, c.left);
    }
}

// The step is a tenth of the band's, but at least 100 Hz, so 500 and 999 Hz bands both move by
// 100; without a band it is 1 kHz. Only the sign of the amount counts: 40 moves as far as 20 does.
// Going down stops at 0, where the unsigned frequency would otherwise wrap: 50 - 100 gives 0.
TEST(ChartMouseTest, WheelStepsTuneByATenthOfTheBandsStep) {
    struct Case {
        const char* name;
        uint64_t displayHz;
        std::optional<uint32_t> stepHz;
        double amount;
        uint64_t target;
    };
    for (const Case& c : {
             Case{"no band, up", 100'000'000, std::nullopt, 20, 100'001'000},
             Case{"no band, down", 100'000'000, std::nullopt, -20, 99'999'000},
             Case{"12.5 kHz band, up", 446'100'000, 12'500, 21, 446'101'250},
             Case{"500 Hz band, up", 7'100'000, 500, 40, 7'100'100},
             Case{"999 Hz band", 7'100'000, 999, 20, 7'100'100},
             Case{"1 kHz band", 7'100'000, 1000, 20, 7'100'100},
             Case{"25 kHz band, down", 145'000'000, 25'000, -20, 144'997'500},
             Case{"an amount of 0 goes down", 1000, std::nullopt, 0, 0},
             Case{"down below the step stops at 0", 50, 500, -20, 0},
             Case{"down at exactly the step", 100, 500, -20, 0},
         }) {
        SCOPED_TRACE(c.name);
        Band band;
        band.stepHz = c.stepHz.value_or(0);
        // A null band is how "no band" is passed; the 0 put into stepHz above is then never seen
        // by scrollTarget.
        EXPECT_EQ(ChartMouse::scrollTarget(c.displayHz, c.stepHz ? &band : nullptr, c.amount), c.target);
    }
}

} // namespace
} // namespace corvane::app
