/*
 * Pins the exact characters, widths and tick positions that the chart helpers in Charts.hpp give
 * for fixed inputs. Most expectations use a style without colour, so that whole strings can be
 * compared. The coloured cases either drop the escapes first or measure visible width, which ties
 * both forms to the same layout. The tests share no state beyond the small style builders, and
 * each can run alone.
 */
#include "NonFinite.hpp"
#include "internal/cli/shell/plots/Charts.hpp"
#include "internal/ui/Width.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cli = corvane::tools::cli;
namespace ui = corvane::tools::ui;

namespace {

using corvane::tools::cli::testing::kInf;
using corvane::tools::cli::testing::kNaN;

// Sets only the glyph choice. Colour and profile keep the defaults of Style, and the tests that
// use it expect output without escapes.
ui::Style chartStyle(bool unicode = false) {
    ui::Style s;
    s.unicode = unicode;
    return s;
}

// The style for escape checks: with it inks come out as 24-bit "38;2;" sequences, which ChartInks
// looks for.
ui::Style truecolor() {
    ui::Style s;
    s.unicode = true;
    s.color = true;
    s.profile = 3;
    return s;
}

// Joins the text segments and drops the escapes, so a coloured string can be compared with its
// plain form.
std::string stripped(const std::string& s) {
    std::string out;
    for (const auto& seg : ui::segments(s)) {
        if (!seg.escape) {
            out += seg.text;
        }
    }
    return out;
}

TEST(ChartNumbers, RampFracClampsAndRefusesBadBounds) {
    // Equal bounds (10..10), reversed bounds (2..1) and NaN in any position must give 0 rather
    // than a division by zero or a NaN that spreads into the drawing.
    struct Case {
        double v, lo, hi, want;
    } cases[] = {
        {5, 0, 10, 0.5}, {-5, 0, 10, 0}, {15, 0, 10, 1},  {10, 10, 10, 0},
        {kNaN, 0, 1, 0}, {1, 2, 1, 0},   {1, kNaN, 2, 0}, {1, 0, kNaN, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(cli::rampFrac(c.v, c.lo, c.hi), c.want) << c.v << " in " << c.lo << ".." << c.hi;
    }
}

TEST(ChartNumbers, DbAndSecondsTexts) {
    // Halves go away from zero: -87.5 gives "-88" and 2.5 gives "3", where printf's usual
    // half-to-even would give "2". -0.4 must lose its sign as well as its fraction.
    struct DbCase {
        double v;
        const char* want;
    } db[] = {{-87.4, "-87"}, {-87.5, "-88"}, {2.5, "3"},   {0, "0"},
              {-0.4, "0"},    {kInf, "-"},    {-kInf, "-"}, {kNaN, "-"}};
    for (const auto& c : db) {
        EXPECT_EQ(cli::fmtDb(c.v), c.want) << c.v;
    }
    // Minutes begin at exactly 60 and are rounded: 90 s is 1.5 min, shown as "2 min". Zero,
    // negative and NaN have no duration to show.
    struct SecCase {
        double v;
        const char* want;
    } secs[] = {{0, "-"}, {-1, "-"}, {kNaN, "-"}, {20, "20 s"}, {59.4, "59 s"}, {60, "1 min"}, {90, "2 min"}};
    for (const auto& c : secs) {
        EXPECT_EQ(cli::fmtSeconds(c.v), c.want) << c.v;
    }
}

TEST(ChartSparkline, GlyphsRaiseTinyValuesAndCapLargeOnes) {
    // Only a true 0 stays blank: 0.01 is raised to the lowest glyph so that a faint signal remains
    // visible, and 2 gets the same top glyph as 1.
    const std::vector<double> v{0, 0.01, 0.5, 1, 2};
    EXPECT_EQ(cli::sparkline(chartStyle(true), v), " ▁▄██");
    EXPECT_EQ(cli::sparkline(chartStyle(false), v), " .=%%");
    EXPECT_EQ(cli::levelSparkline(chartStyle(true), v), " ▁▄██");
    // Colour never changes a character.
    EXPECT_EQ(stripped(cli::levelSparkline(truecolor(), v)), " ▁▄██");
}

TEST(ChartInks, RunsShareOneEscapeAndPlainCellsHaveNone) {
    const cli::ChartInks inks(truecolor());
    cli::InkedLine plainLine(inks);
    for (int i = 0; i < 5; ++i) {
        plainLine.add("x", cli::kInkPlain);
    }
    EXPECT_EQ(plainLine.text(), "xxxxx");

    cli::InkedLine line(inks);
    // Seven cells, added one at a time, must merge by band. The six inked cells would cost twelve
    // escapes if each were opened and reset alone.
    for (int band : {23, 23, 23, 5, 5, cli::kInkMuted, -7}) {
        line.add("#", band);
    }
    const std::string& text = line.text();
    EXPECT_EQ(stripped(text), "#######");
    size_t escapes = 0;
    for (const auto& seg : ui::segments(text)) {
        escapes += seg.escape ? 1 : 0;
    }
    EXPECT_EQ(escapes, 6u); // three inked runs, each opened and reset; -7 is plain
    EXPECT_NE(text.find("38;2;"), std::string::npos);

    // The cached prefix is the style's own level ink.
    std::string one;
    // Band 23 has to give the same bytes as Level at 1.0.
    inks.append(one, "ab", 23);
    EXPECT_EQ(one, truecolor().Level("ab", 1.0));
}

TEST(ChartHeader, PackSegmentsWrapsWithoutCuttingOrReordering) {
    const ui::Style st = chartStyle();
    auto seg = [](std::string name, std::string value) {
        cli::HeaderSeg s;
        s.name = std::move(name);
        s.value = std::move(value);
        return s;
    };
    // Two blanks separate segments: 8 + 2 + 8 = 18 columns fit in 20, and a third segment would
    // need 28, so it starts a new line.
    const auto lines =
        cli::packSegments(st, {seg("abc ", "defg"), seg("hij ", "klmn"), seg("opq ", "rstu")}, 20);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "abc defg  hij klmn");
    EXPECT_EQ(lines[1], "opq rstu");

    // A segment wider than the limit gets its own line uncut, and "b" is not moved up beside "a"
    // to fill the room there.
    const auto wide = cli::packSegments(st, {seg("a", ""), seg("far too wide for it", ""), seg("b", "")}, 10);
    EXPECT_EQ(wide, (std::vector<std::string>{"a", "far too wide for it", "b"}));

    // A segment's own width counts, not the bytes of its escapes.
    const ui::Style colour = truecolor();
    const cli::HeaderSeg sq = cli::squelchSeg(colour, true);
    EXPECT_EQ(sq.visible(), 12);
    EXPECT_EQ(stripped(sq.render(colour)), "squelch open");
    // The two segments take 12 + 2 + 14 = 28 columns, so 28 is the narrowest width that holds both
    // and 27 must wrap.
    EXPECT_EQ(cli::packSegments(colour, {sq, cli::squelchSeg(colour, false)}, 28).size(), 1u);
    EXPECT_EQ(cli::packSegments(colour, {sq, cli::squelchSeg(colour, false)}, 27).size(), 2u);
}

TEST(ChartAxis, LabelRowDropsLabelsThatTouchOrEnterTheGutter) {
    // The width includes the gutter, and a label is centred on gutter + column. "abc" at column 0
    // would start at 9, so it moves to 10 and ends at 12; "def" at column 2 would start at 11 and
    // is dropped. "abcd" at column 9 would start at 17 and end past 20, so it moves to 16.
    struct Case {
        const char* name;
        int gutter, width;
        std::vector<cli::AxisTick> ticks;
        std::string want;
    } cases[] = {
        {"second touches the first", 10, 40, {{0, "abc"}, {2, "def"}}, "          abc"},
        {"one blank apart", 10, 40, {{1, "abc"}, {5, "def"}}, "          abc def"},
        {"pushed left at the right edge", 10, 20, {{9, "abcd"}}, "                abcd"},
        {"cannot fit right of the gutter", 10, 12, {{0, "abcd"}}, ""},
        {"centred", 0, 40, {{10, "abcde"}}, "        abcde"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::axisLabelRow(c.gutter, c.width, c.ticks), c.want) << c.name;
    }
}

TEST(ChartAxis, RuleMarksTicksInsideOnly) {
    const cli::ChartInks inks(chartStyle());
    // The leading "-" is the junction with the gutter, followed by five chart columns. Ticks at 0
    // and 4 are marked; 5 and -2 lie outside and are ignored.
    EXPECT_EQ(cli::axisRule(inks, 5, {{0, ""}, {4, ""}, {5, ""}, {-2, ""}}), "-|---|");
    // The junction takes the last gutter column, so rule and labels agree: 3 gutter columns plus
    // tick 1 puts both marks at offset 4.
    const auto [rule, labels] = cli::chartAxis(inks, 3, 4, {{1, "x"}});
    EXPECT_EQ(rule, "  --|--");
    EXPECT_EQ(labels, "    x");
    // The field is one column narrower than the gutter, leaving room for the "|" that chartGutter
    // adds to reach 10.
    EXPECT_EQ(cli::chartGutterField(inks, 10, "-87", " dBFS"), " -87 dBFS");
    EXPECT_EQ(cli::chartGutter(inks, 10, "-87", " dBFS"), " -87 dBFS|");
    EXPECT_EQ(ui::Visible(cli::chartGutter(cli::ChartInks(truecolor()), 10, "", "     ")), 10);
}

TEST(ChartAxis, FrameAddsFourColumnsAndOneNewline) {
    const ui::Style st = chartStyle(true);
    EXPECT_EQ(cli::chartFrame(st, false, "ab\n"), "ab\n");
    // The blank line at the end must not become an empty framed row.
    const std::string framed = cli::chartFrame(st, true, "ab\ncd\n\n");
    EXPECT_EQ(framed, "╭────╮\n│ ab │\n│ cd │\n╰────╯\n");
}

TEST(ChartTicks, NiceStepsAndSpectrumTicks) {
    struct StepCase {
        // Steps are 1, 2, 2.5 or 5 times a power of ten, taking the first that is not below the
        // raw value: 0.07 becomes 0.1. Zero and negative input fall back to 1.
        double raw, want;
    } steps[] = {{0, 1}, {-3, 1}, {1, 1},           {1.5, 2},   {2.2, 2.5},
                 {3, 5}, {6, 10}, {500000, 500000}, {0.07, 0.1}};
    for (const auto& c : steps) {
        EXPECT_DOUBLE_EQ(cli::niceStep(c.raw), c.want) << c.raw;
    }

    // Each 500 kHz step covers 15 of the 60 columns. 102 MHz would land on column 60, one past the
    // last, so it gets no tick.
    auto ticks = cli::spectrumTicks(100000000, 102000000, 60);
    ASSERT_EQ(ticks.size(), 4u);
    const uint64_t hz[] = {100000000, 100500000, 101000000, 101500000};
    const int cols[] = {0, 15, 30, 45};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ticks[i].hz, hz[i]);
        EXPECT_EQ(ticks[i].col, cols[i]);
    }
    EXPECT_TRUE(cli::spectrumTicks(5, 5, 60).empty());
    EXPECT_TRUE(cli::spectrumTicks(1, 5, 0).empty());
    // The one tick is the midpoint, 104. Its position (104 - 101) * 5 / 6 = 2.5 is cut to column
    // 2.
    ticks = cli::spectrumTicks(101, 107, 5);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].hz, 104u);
    EXPECT_EQ(ticks[0].col, 2);
    // A wide chart still gets at most nine intervals.
    EXPECT_LE(cli::spectrumTicks(0, 1000000, 2000).size(), 10u);

    const auto marks = cli::spectrumMarks({{101000000, 7}});
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].col, 7);
    EXPECT_EQ(marks[0].text, "101.000 MHz");
}

TEST(ChartTicks, EdgesNeverGoBelowZero) {
    EXPECT_EQ(cli::spectrumEdges(446100000, 960000),
              std::make_pair(uint64_t{445620000}, uint64_t{446580000}));
    // The lower edge would be 1000 - 2500, which would wrap around in unsigned arithmetic, so it
    // stops at 0 while the upper edge keeps its place.
    EXPECT_EQ(cli::spectrumEdges(1000, 5000), std::make_pair(uint64_t{0}, uint64_t{3500}));
    // With an odd span both edges round down, 999.5 to 999 and 1002.5 to 1002, which keeps the
    // distance at 3.
    EXPECT_EQ(cli::spectrumEdges(1001, 3), std::make_pair(uint64_t{999}, uint64_t{1002}));
}

} // namespace
