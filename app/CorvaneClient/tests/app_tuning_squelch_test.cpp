/*
 * Checks how a squelch slider turns positions into decibels and back, and how the marker and the
 * caption put levels into words. The scale runs from -120 dB at the left edge to 0 at the right,
 * and both directions clamp to it. NaN as the marker means that squelch is off.
 */
#include "CorvaneClient/Readings/ChannelReading.hpp"
#include "CorvaneClient/Readings/SquelchScale.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::app {
namespace tuning_squelch {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(app_tuning_squelch, ThePointerGivesTheLevelUnrounded) {
    // At 150 of 300 this is half of 120 dB, so -60. Widths below 1 count as 1: 0.5 on a track of
    // 0.5 gives -60, not 0.
    const struct {
        const char* what;
        double x;
        double width;
        double db;
    } cases[] = {
        {"middle of 300", 150, 300, -60},
        {"left edge", 0, 300, -120},
        {"left of the track", -20, 300, -120},
        {"right edge", 300, 300, 0},
        {"beyond the right edge", 340, 300, 0},
        {"unrounded", 188.1, 300, 188.1 / 300 * 120 - 120},
        {"a track 1 wide takes x itself", 0.25, 1, -90},
        {"a track narrower than 1", 0.5, 0.5, -60},
        {"a NaN pointer", nan, 300, -120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(SquelchScale::dbAt(c.x, c.width), c.db);
    }
}

TEST(app_tuning_squelch, LevelsOnTheScale) {
    const struct {
        double db;
        double x;
    } cases[] = {{-60, 150}, {-120, 0}, {-150, 0}, {0, 300}, {12, 300}, {nan, 0}, {-30, 225}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(SquelchScale::x(c.db, 300), c.x) << c.db;
    }
}

TEST(app_tuning_squelch, MarkerAndCaptionWords) {
    ASSERT_TRUE(testing::kLocaleSet);
    // -0.5 must give 0, neither -1 nor a zero with a minus sign.
    const struct {
        double db;
        const char* words;
    } markers[] = {
        {-57.3, "marker -57 dBFS"}, {-62, "marker -62 dBFS"}, {-0.3, "marker 0 dBFS"}, {-0.5, "marker 0 dBFS"},
        {0, "marker 0 dBFS"},       {-120, "marker -120 dBFS"}, {nan, "squelch off"},
    };
    for (const auto& c : markers) {
        SCOPED_TRACE(c.db);
        EXPECT_EQ(SquelchScale::markerWords(c.db), c.words);
    }
    // 12 dB is -48 minus -60; the last argument picks the short form.
    EXPECT_EQ(SquelchCaption::words(-60, -48, true, false), "open · 12 dB above the marker");
    EXPECT_EQ(SquelchCaption::words(-60, -48, true, true), "open · 12 dB");
    EXPECT_EQ(SquelchCaption::words(nan, -48, true, false), "open · squelch off");
    EXPECT_EQ(SquelchCaption::words(-60, nan, false, true), "no signal yet");
}

} // namespace
} // namespace tuning_squelch
} // namespace corvane::app
