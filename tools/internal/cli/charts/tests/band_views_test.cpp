/*
 * Feeds made-up rows to the spectrum, waterfall and phosphor views and compares their text, so a
 * changed gutter, label, glyph or wrap shows up here. The spectrum and waterfall views keep state
 * between frames, such as the scale, the held levels, the floor and the line count, so in those
 * tests the order of the calls is part of the case. Chart tests find the top row by its label and
 * read the other lines as offsets from it. The phosphor views are const and draw from a histogram
 * of counts.
 */
#include "internal/cli/charts/PhosphorView.hpp"
#include "internal/cli/charts/SpectrumView.hpp"
#include "internal/cli/charts/WaterfallView.hpp"
#include "internal/ui/Width.hpp"

#include "TextLines.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace cli = corvane::tools::cli;
namespace ui = corvane::tools::ui;
using corvane::tools::PersistenceHistogram;

namespace {

using corvane::tools::cli::testing::linesOf;

ui::Style ascii(int width = 80) {
    ui::Style s;
    s.width = width;
    return s;
}

// Gives lines.size() when nothing matches, so a caller that indexes with the result has to compare
// it with the size first.
size_t lineStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) == 0) {
            return i;
        }
    }
    return lines.size();
}

TEST(SpectrumScale, FirstFrameSpansTheSignalAndAtLeastFiftyDb) {
    cli::SpectrumView v(ascii(), 80, false, 0, true);
    // Both ends lie on 5 dB steps outside the data: the floor of -95 gives a bottom of -100, the
    // peak of -20 a top of -15. The first frame has no earlier scale to differ from, so no note is
    // due.
    v.rescale({-98, -97, -95, -95, -95, -95, -95, -94, -93, -20}, -95);
    EXPECT_EQ(v.bottom, -100);
    EXPECT_EQ(v.top, -15);
    EXPECT_EQ(v.peak, -20);
    EXPECT_FALSE(v.rescaled);
    EXPECT_EQ(v.note(), "");

    // The signal goes away: the top comes down one 5 dB step a frame, each time with the note.
    const std::vector<double> flat(10, -95);
    for (double top : {-20, -25, -30}) {
        v.rescale(flat, -95);
        EXPECT_EQ(v.top, top);
        EXPECT_TRUE(v.rescaled);
        EXPECT_EQ(v.note(), "scale now -100 to " + cli::fmtDb(top) + " dBFS");
    }
    // The peak reading goes -20, -22, -24, -26 over the three flat frames, apart from the top,
    // which is already at -30.
    EXPECT_EQ(v.peak, -26); // falls 2 dB a frame, silently

    // A louder signal lifts the top at once; a higher floor lifts the bottom one step.
    v.rescale({-70, -70, -70, -70, -70, -70, -70, -70, -70, -5}, -70);
    // The top goes from -30 to 0 in one frame to make room for the -5 peak, while the bottom moves
    // only from -100 to -95 although the floor rose by 25 dB.
    EXPECT_EQ(v.top, 0);
    EXPECT_EQ(v.note(), "scale now -95 to 0 dBFS");
    EXPECT_EQ(v.bottom, -95);
    EXPECT_EQ(v.peak, -5);
}

TEST(SpectrumScale, HoldFollowsRisesAndDecaysSlowly) {
    cli::SpectrumView v(ascii(), 80, false, 0, true);
    v.updateHold({-50, -60});
    EXPECT_EQ(v.hold, (std::vector<double>{-50, -60}));
    // Column 0 drops by 1.5 dB, not all the way to -60; column 1 takes the louder -40 at once.
    v.updateHold({-60, -40});
    EXPECT_EQ(v.hold, (std::vector<double>{-51.5, -40}));
    // Another 1.5 dB would take column 0 from -51.5 to -53, but its level of -51 stops the fall.
    v.updateHold({-51, -INFINITY});
    EXPECT_EQ(v.hold, (std::vector<double>{-51, -40})); // never below the level; a missing level holds
    v.updateHold({-1, -2, -3});
    EXPECT_EQ(v.hold, (std::vector<double>{-1, -2, -3})); // new column count: a fresh copy
}

TEST(SpectrumView, ColumnsAndQuietColours) {
    // The gutter takes ten columns, so 80 leaves 70, and the flag costs four more. The result is
    // capped at the bin count, and 12 columns still give 10 although only 2 would be left.
    EXPECT_EQ(cli::spectrumColumns(80, false, 1024), 70);
    EXPECT_EQ(cli::spectrumColumns(80, true, 1024), 66);
    EXPECT_EQ(cli::spectrumColumns(80, false, 32), 32);
    EXPECT_EQ(cli::spectrumColumns(12, false, 1024), 10);

    cli::SpectrumView v(ascii(), 80, false, 0, false);
    v.noise = -95;
    v.peak = -20;
    // Bands run from 0 at the noise level to 23 at the peak. A quiet band is capped at 7, even for
    // a level above the peak.
    EXPECT_EQ(v.levelBand(-20), 23);
    EXPECT_EQ(v.levelBand(-95), 0);
    EXPECT_EQ(v.levelBand(NAN), 0);
    v.quiet = true;
    EXPECT_EQ(v.levelBand(-20), 7);
    EXPECT_EQ(v.levelBand(10), 7);

    struct Case {
        uint64_t hz;
        const char* want;
    } mhz[] = {{146520000, "146.52"}, {7000000, "7"}, {446062500, "446.063"}, {100000, "0.1"}};
    // At most three decimals, rounded, with trailing zeros dropped: 446062500 becomes 446.063 and
    // 7000000 just 7.
    for (const auto& c : mhz) {
        EXPECT_EQ(cli::megahertz(c.hz), c.want);
    }
}

TEST(SpectrumView, BarsFloorLineAndPeakBlock) {
    // Forty columns less the ten of the gutter leave 30, one per value. The spike is at index 10,
    // hence the ten blanks before its glyph.
    std::vector<double> row(30, -95);
    row[10] = -20;
    cli::SpectrumView v(ascii(40), 40, false, 0, false);
    const std::vector<cli::Peak> peaks{{446062000, -20}};
    const auto lines = linesOf(v.render(row, 446100000, 960000, peaks, -95));
    const size_t top = lineStarting(lines, " -15 dBFS|");
    // If the label is missing, top equals lines.size(); stopping here keeps the offsets below
    // inside the vector and prints the chart.
    ASSERT_LT(top + 12, lines.size()) << v.render(row, 446100000, 960000, peaks, -95);
    EXPECT_EQ(lines[top], " -15 dBFS|          -");
    for (size_t r = 1; r <= 8; ++r) {
        EXPECT_EQ(lines[top + r], "         |          |") << "row " << 10 - r;
    }
    // The floor row: every bar top on it, the rule where the tall bar has no body.
    EXPECT_EQ(lines[top + 9], " -95     |++++++++++-+++++++++++++++++++");
    EXPECT_EQ(lines[top + 10].substr(0, 10), "-100     -");
    EXPECT_EQ(ui::Visible(lines[top + 10]), 40);
    // Too narrow for the distance on the same line.
    EXPECT_EQ(lines[top + 12], "peak    446.062 MHz  -20 dBFS");
    EXPECT_EQ(lines[top + 13], "        75 dB above the floor");
    EXPECT_EQ(lines.size(), top + 14);
    EXPECT_EQ(lineStarting(lines, "446.100 MHz"), 0u);
}

TEST(SpectrumView, PeakBlockWrapsAndQuietBand) {
    cli::SpectrumView v(ascii(40), 40, false, 0, false);
    EXPECT_EQ(v.peakBlock({}, -95), "peak    nothing above the floor; the band looks quiet\n");
    const std::vector<cli::Peak> three{{446062000, -20}, {445937000, -40}, {446162000, -50}};
    EXPECT_EQ(v.peakBlock(three, -95), "peak    446.062 MHz  -20 dBFS\n"
                                       "        75 dB above the floor\n"
                                       "others  445.937 MHz -40, 446.162 MHz -50\n");
    cli::SpectrumView wide(ascii(60), 60, false, 0, false);
    // The one-line form is 52 columns long, so it fits in 60 but was split at 40.
    EXPECT_EQ(linesOf(wide.peakBlock(three, -95))[0], "peak    446.062 MHz  -20 dBFS  75 dB above the floor");
    cli::SpectrumView narrow(ascii(30), 30, false, 0, false);
    const auto lines = linesOf(narrow.peakBlock(three, -95));
    ASSERT_EQ(lines.size(), 3u);
    // The others line needs 40 columns; here it is cut to 30, dots included.
    EXPECT_EQ(ui::Visible(lines[2]), 30);
    EXPECT_EQ(lines[2].substr(lines[2].size() - 3), "...");
}

TEST(SpectrumView, MarkerUnderTheRequestedFrequency) {
    std::vector<double> row(30, -95);
    cli::SpectrumView v(ascii(60), 60, false, 446100000, false);
    const auto lines = linesOf(v.render(row, 446100000, 960000, {}, -95));
    // The marker follows the row's 30 values, not the width of 60: ten gutter columns plus half of
    // 30 make 25.
    const size_t marker = lineStarting(lines, std::string(25, ' ') + "^ 446.100 MHz");
    EXPECT_LT(marker, lines.size());
}

TEST(WaterfallView, ShadeThresholdsAgainstTheHeldFloor) {
    cli::WaterfallView v(ascii(), 80, 0, 446100000, 960000, 1024);
    v.floor = -90;
    struct Case {
        double level;
        int shade;
    } cases[] = {{-83, 0}, {-82.1, 0}, {-81, 1}, {-74, 2}, {-66, 3}, {-58, 4}, {-57, 4}, {0, 4}, {NAN, 0}};
    // The shade depends on the distance above the floor of -90: 7.9 dB is still 0, 9 dB is 1, and
    // 16, 24 and 32 dB give 2, 3 and 4, the highest.
    for (const auto& c : cases) {
        EXPECT_EQ(v.shadeIndex(c.level), c.shade) << c.level;
    }
    // The time gutter takes 7 of the 80 columns; with 32 bins the bin count is the limit.
    EXPECT_EQ(v.cols(), 73);
    EXPECT_EQ(cli::WaterfallView(ascii(), 80, 0, 1, 1, 32).cols(), 32);
}

TEST(WaterfallView, RowLinesGutterEveryFourthAndFillTheWidth) {
    cli::WaterfallView v(ascii(), 80, 0, 446100000, 960000, 1024);
    std::vector<double> row(73, -90);
    row.back() = -50; // the last column is drawn, so the line is full width
    std::vector<std::string> got;
    for (int i = 0; i < 5; ++i) {
        // Seconds are cut, not rounded, so 65.7 is labelled 01:05.
        got.push_back(v.row(row, 65.7));
    }
    EXPECT_EQ(v.floor, -90);
    EXPECT_EQ(got[0].substr(0, 7), "01:05| ");
    EXPECT_EQ(got[1].substr(0, 7), "     | ");
    EXPECT_EQ(got[4].substr(0, 7), "01:05| ");
    EXPECT_EQ(got[0].size(), 81u); // 80 columns and the newline
    // A gap line counts as a line, so the time labels shift after one.
    EXPECT_EQ(v.gapRow(3).find(" 3 rows lost "), 7u + 30);
    EXPECT_NE(v.gapRow(1).find("- 1 row lost -"), std::string::npos);
    EXPECT_EQ(v.rows, 7);
    // Seven lines are out, so this one has index 7 and a blank gutter; the next has index 8, a
    // multiple of four, and gets its time.
    EXPECT_EQ(v.row(row, 0).substr(0, 7), "     | ");
    EXPECT_EQ(v.row(row, 0).substr(0, 7), "00:00| ");
    // An all-floor row has no cells after the gutter.
    EXPECT_EQ(v.row(std::vector<double>(73, -90), 0), "     | \n");
}

TEST(WaterfallView, KeyAndAxis) {
    ui::Style uni = ascii();
    uni.unicode = true;
    cli::WaterfallView v(uni, 80, 446100000, 446100000, 960000, 1024);
    v.floor = -90;
    EXPECT_EQ(v.key(), "░ +10  ▒ +20  ▓ +30  █ +40  dB over the floor\n");
    const auto axis = linesOf(v.axis());
    ASSERT_EQ(axis.size(), 3u);
    EXPECT_EQ(axis[0].substr(0, 6), "      ");
    EXPECT_EQ(ui::Visible(axis[0]), 6 + 74);
    EXPECT_EQ(axis[2], std::string(7 + 36, ' ') + "▲ 446.100 MHz");
}

PersistenceHistogram histogram(uint32_t bins, uint32_t levels) {
    PersistenceHistogram h;
    h.Bins = bins;
    h.Levels = levels;
    // Widening bins first keeps the product from wrapping in 32 bits. The counts of one bin lie
    // together, at level + Levels * bin.
    h.Counts.assign(size_t{bins} * levels, 0);
    return h;
}

TEST(PhosphorView, BucketsOfRowsAndColumns) {
    struct Case {
        uint64_t n, i, parts, first, last;
    } cases[] = {
        {32, 11, 12, 29, 32}, {32, 5, 12, 13, 16}, {32, 0, 12, 0, 2}, {8, 0, 12, 0, 1}, {8, 1, 12, 0, 1},
    };
    // Share i is the half-open range from i * n / parts to (i + 1) * n / parts, rounded down: for
    // 32 in 12, share 5 is 13 to 16. With fewer items than parts a share would be empty, so it
    // keeps at least one item and neighbours repeat it.
    for (const auto& c : cases) {
        EXPECT_EQ(cli::shareOf(c.n, c.i, c.parts), std::make_pair(c.first, c.last)) << c.n << " " << c.i;
    }
    EXPECT_EQ(cli::shadeFor(0, 1000), 0);
    // A largest count of 0 needs its own answer, as log(1 + 0) would make the divisor zero.
    EXPECT_EQ(cli::shadeFor(5, 0), 0);
    EXPECT_NEAR(cli::shadeFor(1, 1000), std::log(2) / std::log(1001), 1e-12);
    EXPECT_EQ(cli::shadeFor(1000, 1000), 1);

    const cli::PhosphorView v(ascii(), 80, 0, 446100000, 960000, -100, 50, 20);
    EXPECT_EQ(v.cols(256), 70);
    EXPECT_EQ(v.cols(32), 32);
}

TEST(PhosphorView, DensityRowsAndFootnote) {
    const cli::PhosphorView v(ascii(), 80, 0, 446100000, 960000, -100, 50, 90);
    PersistenceHistogram h = histogram(32, 32);
    const auto empty = linesOf(v.render(h));
    const size_t top = lineStarting(empty, " -50 dBFS|");
    ASSERT_LT(top + 11, empty.size());
    for (size_t r = 0; r < 12; ++r) {
        EXPECT_EQ(empty[top + r].size(), 10u) << r; // gutters only
    }
    // Twelve rows share the 50 dB, so six rows below -50 is -75.
    EXPECT_EQ(empty[top + 6], " -75     |");
    EXPECT_NE(empty[0].find("over the last 2 min"), std::string::npos);
    EXPECT_EQ(empty.back(), "shade is how often that frequency sat at that level");

    h.Counts[31 + 32 * 3] = 1000; // bin 3 at the top bucket: the peak
    h.Counts[0 + 32 * 5] = 1;     // bin 5 at the floor: too rare to show
    const auto lines = linesOf(v.render(h));
    // Each of the 32 bins has its own column, so bin 3 is the fourth character; level 31 falls in
    // the share 29 to 32, the top row.
    EXPECT_EQ(lines[top], " -50 dBFS|   #");
    EXPECT_EQ(lines[top + 11], "         |");

    const cli::PhosphorView narrow(ascii(), 40, 0, 446100000, 960000, -100, 50, 20);
    EXPECT_EQ(linesOf(narrow.render(h)).back(), "shade is how often");
}

} // namespace
