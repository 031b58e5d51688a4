/*
 * Checks the waveform chart from samples to text. The helper columnOf runs samples through an
 * accumulator to make one column, and the tests then feed such columns to the peak function, the
 * cell drawing and the frame renderer. Expected values are exact glyph rows, tick positions and a
 * header string, so a change in layout or rounding shows up here. The tests share no state.
 */
#include "internal/cli/charts/WaveformView.hpp"
#include "internal/ui/Width.hpp"

#include "TextLines.hpp"

#include <gtest/gtest.h>

namespace cli = corvane::tools::cli;
namespace ui = corvane::tools::ui;

namespace {

using corvane::tools::cli::testing::linesOf;

// Each column carries index 100 and time 1.5, which the first test reads back to see that both
// pass through unchanged.
cli::WaveformCol columnOf(std::initializer_list<double> samples, bool open, bool removeDC) {
    cli::WaveformAcc acc;
    acc.start(100, open);
    for (double v : samples) {
        acc.add(v);
    }
    return acc.column(removeDC, 1.5);
}

TEST(WaveformColumns, PeakRmsAndDcRemoval) {
    // A constant offset: the audio tap draws it, the demod tap takes it out and draws silence.
    const auto audio = columnOf({0.1, 0.1, 0.1, 0.1}, true, false);
    EXPECT_DOUBLE_EQ(audio.peak, 0.1);
    EXPECT_NEAR(audio.rmsDbfs, -20, 1e-9);
    const auto demod = columnOf({0.1, 0.1, 0.1, 0.1}, true, true);
    EXPECT_NEAR(demod.peak, 0, 1e-12);
    // With the mean taken out almost nothing is left, and the level stops at a floor of -120
    // instead of running to minus infinity.
    EXPECT_EQ(demod.rmsDbfs, -120);
    EXPECT_DOUBLE_EQ(demod.dc, 0.1);
    // The mean of 0.3 and -0.1 is 0.1, so removal leaves a swing of ±0.2, whose peak and RMS are
    // equal.
    const auto swing = columnOf({0.3, -0.1, 0.3, -0.1}, true, true);
    EXPECT_DOUBLE_EQ(swing.peak, 0.2);
    EXPECT_NEAR(swing.rmsDbfs, cli::scopeDbfs(0.2), 1e-9);
    EXPECT_EQ(swing.index, 100u);
    EXPECT_EQ(swing.seconds, 1.5);
    EXPECT_FALSE(cli::WaveformAcc{}.column(false, 1).present);
}

TEST(WaveformView, ColumnsGutterAndTicks) {
    EXPECT_EQ(cli::WaveformView(ui::Style{}, 80, {true, 1}, false, 10).columns(), 73);
    ui::Style uni;
    uni.unicode = true;
    EXPECT_EQ(cli::WaveformView(uni, 80, {true, 1}, true, 10).columns(), 69);

    EXPECT_EQ(cli::waveformTickStep(73, 10), 2);
    std::vector<std::pair<int, std::string>> got;
    for (const auto& t : cli::waveformTicks(73, 10)) {
        got.emplace_back(t.col, t.text);
    }
    // Ages map onto columns 0 to 72 and round to the nearest: -8 s lies at 72 * 2 / 10 = 14.4,
    // hence 14, and -6 s at 28.8, hence 29.
    EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{
                       {0, "-10 s"}, {14, "-8 s"}, {29, "-6 s"}, {43, "-4 s"}, {58, "-2 s"}, {72, "-0 s"}}));
    EXPECT_TRUE(cli::waveformTicks(0, 10).empty());
    EXPECT_TRUE(cli::waveformTicks(73, 0).empty());
    EXPECT_EQ(cli::waveformTickStep(10, 120), 60);
}

TEST(WaveformView, CellsLeaveClosedSlicesBlankAndSilenceOnTheRule) {
    const cli::WaveformView v(ui::Style{}, 80, {true, 1}, false, 10);
    struct Case {
        const char* name;
        cli::WaveformCol col;
        std::string rows; // one glyph per row, top to bottom
    } cases[] = {
        {"not filled", {}, "        "},
        {"closed", columnOf({0.5, -0.5}, false, false), "        "},
        {"open silence", columnOf({0, 0}, true, false), "    -   "},
        {"full scale", columnOf({1, -1}, true, false), "########"},
    };
    for (const auto& c : cases) {
        std::string rows;
        for (int r = 0; r < 8; ++r) {
            rows += *v.cell(c.col, r, 1).first;
        }
        EXPECT_EQ(rows, c.rows) << c.name;
    }
    // 0.6 of the scale fills half-rows 3..12: whole middle rows and a block half at each end.
    ui::Style uni;
    uni.unicode = true;
    const cli::WaveformView u(uni, 80, {true, 1}, false, 10);
    const auto half = columnOf({0.6, -0.6}, true, false);
    std::string rows;
    for (int r = 0; r < 8; ++r) {
        rows += *u.cell(half, r, 1).first;
    }
    EXPECT_EQ(rows, " ▄████▀ ");
    EXPECT_EQ(u.cell(half, 3, 1).second, 13);
}

TEST(WaveformView, AutoPeakIgnoresBlankColumns) {
    std::vector<cli::WaveformCol> cols(20);
    EXPECT_EQ(cli::waveformPeak(cols), 0);
    for (int i = 0; i < 10; ++i) {
        cols[static_cast<size_t>(i)] = columnOf({0.1, -0.1}, true, false);
    }
    // One loud column among eleven open ones must not set the scale, so the expected peak stays
    // 0.1, not 0.9.
    cols[10] = columnOf({0.9, -0.9}, true, false);
    cols[11] = columnOf({1, -1}, false, false); // closed: not counted
    EXPECT_DOUBLE_EQ(cli::waveformPeak(cols), 0.1);
}

TEST(WaveformView, HeaderNamesWhatIsInForce) {
    const cli::WaveformView v(ui::Style{}, 100, {true, 1}, false, 10);
    cli::WaveformFrame f;
    f.cols.assign(static_cast<size_t>(v.columns()), cli::WaveformCol{});
    f.tap = "demod";
    f.what = "446.163 MHz NFM";
    f.fullScaleHz = 2500;
    f.dc = 0.1;
    const std::string text = v.render(f, 0.2);
    const std::string header = text.substr(0, text.find('\n'));
    EXPECT_EQ(header, "446.163 MHz NFM  tap demod  10 s  scale ±0.2  full scale ±2.5 kHz  dc removed +0.100");
    // The squelch is named once it is known; the exact header above, rendered before this, has no
    // word of it.
    f.squelchKnown = true;
    f.squelchOpen = false;
    EXPECT_NE(v.render(f, 0.2).find("squelch closed"), std::string::npos);
    // One header line, eight chart rows and two lines below them.
    EXPECT_EQ(linesOf(text).size(), 1u + 8 + 2);
}

} // namespace
