/*
 * Table-driven checks of how numbers, clock times and meter tracks are turned into text and
 * positions. Each table row holds an input and the exact result wanted, and a loop passes the
 * input to a static function and compares. Number texts come first, then clock texts read inside a
 * zone scope, then the mapping of one value onto a track, and last whole track layouts that build
 * on the same clamping.
 */
#include "CorvaneClient/Readings/Measure.hpp"
#include "CorvaneClient/Readings/MeterGeometry.hpp"
#include "CorvaneClient/Readings/WallClock.hpp"
#include "EnvironmentLocale.hpp"
#include "ZoneScope.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace corvane::app {
namespace inspector_measure {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// U+2212, not the ASCII hyphen: an expected text typed with "-" would not match.
const std::string minus = "\u2212";

// The texts wanted below have a decimal point, whatever locale the program was started in.
TEST(app_inspector_measure, TheProgramRunsInTheLocaleItWasGiven) { EXPECT_TRUE(testing::kLocaleSet); }

// Exact ties go to the even digit, so 2.5 gives "2" and 3.25 gives "3.2". The sign is judged after
// rounding: -0.04 to one digit becomes "0.0", while -0.06 keeps its minus as 0.1.
TEST(app_inspector_measure, FixedRoundsAsPrintfWithTheMinusSignAndNoNegativeZero) {
    const struct {
        double value;
        int digits;
        std::string text;
    } cases[] = {
        {-0.04, 1, "0.0"},
        {-0.06, 1, minus + "0.1"},
        {-7.25, 0, minus + "7"},
        {2.5, 0, "2"},
        {-0.5, 0, "0"},
        {-0.0, 0, "0"},
        {-41.6, 0, minus + "42"},
        {-0.4, 0, "0"},
        {0.6, 0, "1"},
        {3.25, 1, "3.2"},
        {1234.5678, 2, "1234.57"},
        {-1.5, 1, minus + "1.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Measure::fixed(c.value, c.digits), c.text) << c.value << " to " << c.digits;
    }
}

// 999.6 is under 1000 before rounding, so it stays in hertz and reads "1000 Hz", not "1.0 kHz".
// The flag governs only the plus; a minus is shown either way, and a value that rounds to zero
// gets no sign.
TEST(app_inspector_measure, HzPicksTheUnitOnTheUnroundedMagnitude) {
    const struct {
        double value;
        bool signedText;
        std::string text;
    } cases[] = {
        {0, true, "0 Hz"},
        {-0.3, true, "0 Hz"},
        {0.3, true, "0 Hz"},
        {0.6, true, "+1 Hz"},
        {1000, true, "+1.0 kHz"},
        {-1500, false, minus + "1.5 kHz"},
        {-1500, true, minus + "1.5 kHz"},
        {999.6, false, "1000 Hz"},
        {250, true, "+250 Hz"},
        {250, false, "250 Hz"},
        {-3, true, minus + "3 Hz"},
        {-12300, true, minus + "12.3 kHz"},
        {nan, true, "\u2014"},
        {inf, false, "\u2014"},
        {-inf, true, "\u2014"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Measure::hz(c.value, c.signedText), c.text) << c.value << " signed " << c.signedText;
    }
}

// The 900 ms are cut off, not rounded up to second 10.
TEST(app_inspector_measure, ClockTextsAreInTheCurrentZoneWithLeadingZeros) {
    // 2025-07-01 12:05:09.900 UTC.
    const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1751371509900));
    {
        testing::ZoneScope zone("UTC");
        EXPECT_EQ(WallClock::hms(at), "12:05:09");
        EXPECT_EQ(WallClock::hm(at), "12:05");
    }
    {
        testing::ZoneScope zone("Europe/Berlin");
        EXPECT_EQ(WallClock::hms(at), "14:05:09");
        EXPECT_EQ(WallClock::hm(at), "14:05");
    }
    {
        testing::ZoneScope zone("America/New_York");
        // Five hours back is 07:05:09 UTC, which is 03:05:09 in New York's summer time, so the
        // hour needs its leading zero.
        EXPECT_EQ(WallClock::hms(at - std::chrono::hours(5)), "03:05:09");
    }
}

// The value's share of the range is scaled to the width: 0 in -10 to 10 is half of 72, so 36. A
// range whose lower bound is not below the upper has no usable span and gives 0.
TEST(app_inspector_measure, MeterPositionsClampAndAFlatRangeSitsAtTheLeft) {
    const struct {
        const char* what;
        double value, lower, upper, w, x;
    } cases[] = {
        {"middle", 0, -10, 10, 72, 36},
        {"below", -20, -10, 10, 72, 0},
        {"above", 20, -10, 10, 72, 72},
        {"equal bounds", 5, 5, 5, 72, 0},
        {"reversed bounds", 5, 10, 0, 72, 0},
        {"not a number", nan, 0, 1, 72, 0},
        {"infinite", inf, 0, 1, 72, 72},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(MeterGeometry::position(c.value, c.lower, c.upper, c.w), c.x) << c.what;
    }
}

TEST(app_inspector_measure, MeterLayoutsFollowTheFillTicksAndNeedle) {
    using L = MeterGeometry::Layout;
    // A layout holds the fill width, the plain part of it, the tick positions and the needle.
    // Ticks are centred as 1 pt marks and kept inside the track: 5 of 10 on 72 gives 36 - 0.5 =
    // 35.5, and 10 gives 71. The needle works the same at 3 pt, giving 34.5 and 69. An infinite
    // level fills nothing, although position alone would put it at the right edge.
    const struct {
        const char* what;
        MeterSpec spec;
        double w;
        L layout;
    } cases[] = {
        {"level below the range fills nothing", {0, 10, MeterFill::ramp(), -5, {}, nan}, 72, {0, 0, {}, std::nullopt}},
        {"level above fills the width", {0, 10, MeterFill::ramp(), 50, {}, nan}, 72, {72, 0, {}, std::nullopt}},
        {"NaN level", {0, 10, MeterFill::neutral(std::nullopt), nan, {}, nan}, 72, {0, 0, {}, std::nullopt}},
        {"infinite level", {0, 10, MeterFill::ramp(), inf, {}, nan}, 72, {0, 0, {}, std::nullopt}},
        {"ramp half way", {0, 10, MeterFill::ramp(), 5, {}, nan}, 72, {36, 0, {}, std::nullopt}},
        {"none draws no fill", {0, 10, MeterFill::none(), 5, {}, nan}, 72, {0, 0, {}, std::nullopt}},
        {"neutral without a threshold is all plain", {0, 10, MeterFill::neutral(std::nullopt), 5, {}, nan}, 72,
         {36, 36, {}, std::nullopt}},
        {"threshold below the range is all caution", {0, 10, MeterFill::neutral(-3), 5, {}, nan}, 72,
         {36, 0, {}, std::nullopt}},
        {"threshold above the level is all plain", {0, 10, MeterFill::neutral(8), 5, {}, nan}, 72,
         {36, 36, {}, std::nullopt}},
        {"threshold inside the fill", {0, 10, MeterFill::neutral(2.5), 5, {}, nan}, 72, {36, 18, {}, std::nullopt}},
        {"ticks at both ends stay inside, NaN skipped", {0, 10, MeterFill::none(), 0, {0, nan, 10, 5}, nan}, 72,
         {0, 0, {0, 71, 35.5}, std::nullopt}},
        {"equal bounds put ticks and needle at the left", {3, 3, MeterFill::ramp(), 3, {3, 9}, 9}, 72,
         {0, 0, {0, 0}, 0}},
        {"needle at the upper bound ends on the edge", {0, 10, MeterFill::none(), 0, {}, 10}, 72, {0, 0, {}, 69}},
        {"needle in the middle is centred", {0, 10, MeterFill::none(), 0, {}, 5}, 72, {0, 0, {}, 34.5}},
        {"needle on a 2 pt track sits at 0", {0, 10, MeterFill::none(), 0, {}, 10}, 2, {0, 0, {}, 0}},
        {"tick on a track under 1 pt sits at 0", {0, 10, MeterFill::none(), 0, {10}, nan}, 0.5, {0, 0, {0}, std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MeterGeometry::layout(c.spec, c.w), c.layout) << c.what;
    }
}

} // namespace
} // namespace inspector_measure
} // namespace corvane::app
