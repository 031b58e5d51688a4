/*
 * Checks how signal levels in decibels become a drawn trace. A SpectrumScale is placed around a
 * known floor, or around the median of the row when there is none, and its fraction() maps a level
 * to 0 at the bottom and 1 at the top. buildTrace uses that scale with a Columns description to
 * reduce a row of bins to one point per pixel column. The label and grid helpers are checked
 * separately, on plain numbers.
 */
#include "CorvaneClient/Display/SpectrumTrace.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

using corvane::app::testing::kLocaleSet;

// NaN stands for a missing level, both as a floor that is not known and as a level to be drawn. It
// compares unequal even to itself, so it can't be detected with ==.
constexpr float noLevel = std::numeric_limits<float>::quiet_NaN();

TEST(SpectrumTraceTest, TheScaleHangsEightyDecibelsFromTheFloor) {
    ASSERT_TRUE(kLocaleSet);
    struct Case {
        const char* name;
        float floorDB;
        std::vector<float> latest;
        float reference;
    };
    // The median case sorts to -90, -80, -70, -60. With an even count the upper of the two middle
    // values is taken, so the reference is -70 and not the mean, -75.
    for (const Case& c : {Case{"a held floor", -95, {-40, -40, -40}, -95},
                          Case{"no floor: the row's median", noLevel, {-90, -70, -80, -60}, -70},
                          Case{"a floor over the top of the range", 5, {-100}, 5}}) {
        SCOPED_TRACE(c.name);
        const SpectrumScale s = SpectrumScale::around(c.floorDB, c.latest);
        EXPECT_EQ(s.referenceDB, c.reference);
        // The reference sits 10 dB above the bottom edge: a floor of -95 gives a scale from -105
        // to -25.
        EXPECT_EQ(s.bottomDB, c.reference - 10);
        EXPECT_EQ(s.topDB, c.reference + 70);
    }
    const SpectrumScale s = SpectrumScale::around(-95, {});
    struct Level {
        float db;
        float fraction;
    };
    // On the scale from -105 to -25, a level of -65 is 40 of 80 dB up, so 0.5. Levels beyond
    // either edge are clamped, and NaN and minus infinity both count as the bottom.
    for (const Level& l : {Level{-105, 0}, Level{-200, 0}, Level{-25, 1}, Level{5, 1}, Level{-65, 0.5f},
                           Level{noLevel, 0}, Level{-std::numeric_limits<float>::infinity(), 0}}) {
        SCOPED_TRACE(l.db);
        EXPECT_FLOAT_EQ(s.fraction(l.db), l.fraction);
    }
}

TEST(SpectrumTraceTest, EachColumnShowsTheLoudestBinUnderIt) {
    // Eight bins over the capture's 800 Hz, all of them shown.
    const std::vector<float> row = {-100, -90, -80, -70, -60, -50, -40, -30};
    const SpectrumScale scale{-100, -110, -30};
    std::vector<TracePoint> out;
    struct Case {
        const char* name;
        double width;
        std::vector<double> ys; // per column
    };
    const double h = 80;
    // y grows downwards, so the top of the scale is 0 and the bottom is h. Here 80 dB fill 80 px,
    // one pixel per decibel: -60 is 50 dB above -110 and lies at y = 30.
    auto y = [&](float db) { return h * (1.0 - static_cast<double>(scale.fraction(db))); };
    for (const Case& c : {
             // Two columns over eight bins: each the maximum of its half (a boundary bin counts in both).
             Case{"columns spanning bins", 2, {y(-60), y(-30)}},
             // Sixteen columns, two a bin: neighbours share their bin's level.
             Case{"bins spanning columns", 16, {}},
             Case{"a chart under 2 px", 1.9, {}},
         }) {
        SCOPED_TRACE(c.name);
        const Columns columns{{1000, 1800}, 1400, 800, 8, c.width};
        // The same vector serves every case, so buildTrace has to replace what the last call left
        // in it. The narrow chart comes after one that produced sixteen points and must still end
        // up empty.
        buildTrace(row, columns, h, scale, out);
        if (c.width < 2) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_EQ(out.size(), static_cast<size_t>(c.width));
        for (size_t j = 0; j < out.size(); ++j) {
            // A point sits in the middle of its pixel column.
            EXPECT_EQ(out[j].x, static_cast<double>(j) + 0.5);
        }
        if (!c.ys.empty()) {
            for (size_t j = 0; j < c.ys.size(); ++j) {
                EXPECT_DOUBLE_EQ(out[j].y, c.ys[j]) << j;
            }
        } else {
            // Column 2 lies inside bin 1 and column 4 inside bin 2; column 5 ends on the boundary of
            // bins 2 and 3 and shows the louder; the last column lies in bin 7.
            EXPECT_DOUBLE_EQ(out[2].y, y(-90));
            EXPECT_DOUBLE_EQ(out[4].y, y(-80));
            EXPECT_DOUBLE_EQ(out[5].y, y(-70));
            EXPECT_DOUBLE_EQ(out[15].y, y(-30));
        }
    }
    // No height in the scale: nothing to draw.
    buildTrace(row, Columns{{1000, 1800}, 1400, 800, 8, 100}, h, SpectrumScale{0, -30, -30}, out);
    EXPECT_TRUE(out.empty());
}

TEST(SpectrumTraceTest, LevelsOutsideTheScaleLieOnItsEdges) {
    const std::vector<float> row = {-300, -300, 40, 40};
    const SpectrumScale scale = SpectrumScale::around(-95, row);
    std::vector<TracePoint> out;
    // Four bins on four columns with a scale from -105 to -25: -300 is held at the bottom edge, y
    // = 150, and 40 at the top edge, y = 0. Only the outer columns are compared, because an inner
    // one can also take in its neighbour's boundary bin.
    buildTrace(row, Columns{{0, 4000}, 2000, 4000, 4, 4}, 150, scale, out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].y, 150);
    EXPECT_EQ(out[3].y, 0);
}

TEST(SpectrumTraceTest, LabelsUseTheMinusSign) {
    struct Case {
        double db;
        const char* text;
    };
    // Values are rounded to whole decibels, but the sign comes from the value before rounding:
    // -0.2 becomes a zero that keeps its minus.
    for (const Case& c : {Case{-25, "\u221225"}, Case{-105, "\u2212105"}, Case{5, "5"}, Case{75, "75"},
                          Case{-95.4, "\u221295"}, Case{-0.2, "\u22120"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scaleNumber(c.db), c.text);
    }
    EXPECT_EQ(floorLabel(-95), "floor \u221295");
}

TEST(SpectrumTraceTest, GridRowsWithAndWithoutAFloor) {
    // At a height of 160 the rows lie a quarter, 40 px, apart. With a floor they run from the
    // lowest line up and include the top edge; without one they run downwards and leave out both
    // edges. The vectors are compared in order.
    EXPECT_EQ(gridRows(true, 160), (std::vector<double>{120, 80, 40, 0}));
    EXPECT_EQ(gridRows(false, 160), (std::vector<double>{40, 80, 120}));
}

} // namespace
} // namespace corvane::app
