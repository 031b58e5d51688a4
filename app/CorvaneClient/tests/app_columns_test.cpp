/*
 * Checks how a chart's columns, FFT bins and frequencies map onto one another, using tables of
 * cases with exact expected values. A Columns value holds a frequency range, a capture's centre,
 * span and bin count, and a chart width. The three tests take it from column to bins, from x to
 * hertz and from hertz to x. Many rows cover the edges: positions off the chart, no width, no bins
 * and a range of one frequency. The last test ends by running x to hertz and back over the chart.
 */
#include "CorvaneClient/Display/Columns.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace corvane::app {
namespace {

using corvane::app::testing::kLocaleSet;

// A capture centred at 100 MHz with a span of 2.4 MHz and 2048 bins (1171.875 Hz a bin), shown whole.
Columns whole(double width = 1024) {
    // At the default width a column is 2,400,000 / 1024 = 2343.75 Hz wide and covers exactly two
    // bins, which is what the expected numbers below rest on.
    return {{98'800'000, 101'200'000}, 100'000'000, 2'400'000, 2048, width};
}

TEST(ColumnsTest, BinsUnderEachColumn) {
    ASSERT_TRUE(kLocaleSet);
    struct Case {
        const char* name;
        Columns columns;
        int64_t column;
        // Both ends are inclusive. Column 0 runs from bin 0 to the boundary at bin 2, so it reads
        // {0, 2}, and column 1 starts again at 2.
        BinRange bins;
    };
    const Columns zoomed{{99'998'000, 100'002'000}, 100'000'000, 2'400'000, 2048, 100};
    for (const Case& c : {
             Case{"column 0 of 1024 over 2048 bins", whole(), 0, {0, 2}},
             Case{"column 1 shares its boundary bin", whole(), 1, {2, 4}},
             Case{"the middle column", whole(), 512, {1024, 1026}},
             Case{"the last column", whole(), 1023, {2046, 2047}},
             Case{"left of the chart", whole(), -1, {0, 0}},
             Case{"right of the chart", whole(), 1024, {2047, 2047}},
             Case{"far right of the chart", whole(), 1'000'000, {2047, 2047}},
             Case{"no bins", {{98'800'000, 101'200'000}, 100'000'000, 2'400'000, 0, 1024}, 5, {0, 0}},
             Case{"no width", whole(0), 5, {0, 0}},
             Case{"negative width", whole(-3), 5, {0, 0}},
             // 4 kHz over 100 columns: 40 Hz a column, a bin spans 29 columns. Bin 1024 starts at
             // 100 MHz, the left edge of column 50.
             Case{"a column inside one bin", zoomed, 10, {1022, 1022}},
             Case{"a bin boundary on the column's left edge", zoomed, 50, {1024, 1024}},
             Case{"a bin boundary on the column's right edge", zoomed, 49, {1023, 1024}},
             Case{"a range beyond the capture falls on the edge bins",
                  {{90'000'000, 91'000'000}, 100'000'000, 2'400'000, 2048, 10},
                  3,
                  {0, 0}},
             Case{"a single frequency",
                  {{100'000'000, 100'000'000}, 100'000'000, 2'400'000, 2048, 10},
                  3,
                  {1024, 1024}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.columns.binRange(c.column), c.bins);
    }
}

TEST(ColumnsTest, FrequencyUnderX) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        Columns columns;
        double x;
        uint64_t hz;
    };
    // With equal ends there is no width to scale by, so x at 250 of 500 must still give the one
    // frequency of the range.
    const Columns point{{100'000'000, 100'000'000}, 100'000'000, 2'400'000, 2048, 500};
    for (const Case& c : {
             Case{"the middle", whole(), 512, 100'000'000},
             Case{"the left edge", whole(), 0, 98'800'000},
             Case{"the right edge", whole(), 1024, 101'200'000},
             Case{"a quarter in", whole(), 256, 99'400'000},
             Case{"truncated toward zero", whole(), 1, 98'802'343}, // 2343.75 Hz in
             Case{"left of the chart", whole(), -40, 98'800'000},
             Case{"right of the chart", whole(), 5000, 101'200'000},
             Case{"not a number", whole(), nan, 98'800'000},
             Case{"no width", whole(0), 512, 98'800'000},
             Case{"a single frequency", point, 250, 100'000'000},
         }) {
        SCOPED_TRACE(c.name);
        // The comparison is exact: x = 1 lies at 98,802,343.75 Hz and must read 98,802,343, not
        // the nearer 98,802,344.
        EXPECT_EQ(c.columns.hz(c.x), c.hz);
    }
}

TEST(ColumnsTest, PositionOfAFrequency) {
    struct Case {
        const char* name;
        Columns columns;
        // A double, unlike the unsigned hertz in the test above, so that a frequency below zero
        // can be passed.
        double hz;
        double x;
    };
    // Dividing by this range's width would be a division by zero; x must be 0 for its own
    // frequency and for another one.
    const Columns point{{100'000'000, 100'000'000}, 100'000'000, 2'400'000, 2048, 500};
    for (const Case& c : {
             Case{"the middle", whole(), 100'000'000, 512},
             Case{"the low edge", whole(), 98'800'000, 0},
             Case{"the high edge", whole(), 101'200'000, 1024},
             Case{"below the range, unclamped", whole(), 98'200'000, -256},
             Case{"above the range, unclamped", whole(), 102'400'000, 1536},
             // A band edge below 0 Hz stays a plain number left of the chart.
             Case{"below 0 Hz", whole(), -6'250, -42'157.33},
             Case{"a single frequency", point, 100'000'000, 0},
             Case{"a single frequency, another hz", point, 100'500'000, 0},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.columns.x(c.hz), c.x, 0.1);
    }
    // x and hz are inverses over the chart, to within the truncation of one hertz.
    const Columns cols = whole();
    // Steps of 37 give fractions of a hertz to lose: x = 37 is 86,718.75 Hz in, is cut to 86,718,
    // and comes back about 0.0003 of a column too low. One hertz is 1024 / 2,400,000, or about
    // 0.0004 of a column.
    for (double x = 0; x <= 1024; x += 37) {
        const auto f = cols.hz(x);
        EXPECT_NEAR(cols.x(static_cast<double>(f)), x, 1024.0 / 2'400'000) << x;
    }
}

} // namespace
} // namespace corvane::app
