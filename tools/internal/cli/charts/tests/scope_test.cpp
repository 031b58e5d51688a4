/*
 * Follows an oscilloscope trace from its scale setting to the drawn text. The setting is parsed, a
 * scaler picks the height from recent peaks, a trigger chooses where the window starts, and the
 * view turns samples into rows with a gutter, a header and a time axis. Most helpers are checked
 * on their own with small inputs, and the view is then rendered in both braille and plain
 * characters. Missing or non-finite readings must still give a defined result, so NaN and null
 * recur in the cases.
 */
#include "internal/cli/charts/ScopeScale.hpp"
#include "internal/cli/charts/ScopeView.hpp"
#include "internal/ui/Width.hpp"

#include "NonFinite.hpp"
#include "TextLines.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace cli = corvane::tools::cli;
namespace ui = corvane::tools::ui;
namespace v1 = corvane::v1;

namespace {

using corvane::tools::cli::testing::linesOf;

using corvane::tools::cli::testing::kNaN;

// Period and phase are in samples, not radians: a period of 48 with a phase of 12 starts at the
// crest.
std::vector<float> sine(size_t n, double period, double amplitude, double phase = 0, double offset = 0) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<float>(
            offset + amplitude * std::sin(2 * M_PI * (static_cast<double>(i) + phase) / period));
    }
    return out;
}

TEST(ScopeScale, ParseAcceptsStepsWithinBoundsOnly) {
    // The gutter is the label width plus one column for the rule. "+0.125" takes 6 and so gives 7,
    // while "+1" gives 3. Auto reserves 6, enough for a label such as "+0.02", so the trace need
    // not shift when the scale changes.
    struct Case {
        const char* text;
        bool ok, autoFit;
        double fixed;
        int gutter;
    } cases[] = {
        {"auto", true, true, 1, 6},    {"full", true, false, 1, 3},    {"0.02", true, false, 0.02, 6},
        {"1", true, false, 1, 3},      {"0.25", true, false, 0.25, 6}, {"0.125", true, false, 0.125, 7},
        {"0.019", false, false, 0, 0}, {"1.01", false, false, 0, 0},   {"-0.2", false, false, 0, 0},
        {"nan", false, false, 0, 0},   {"loud", false, false, 0, 0},   {"", false, false, 0, 0},
    };
    for (const auto& c : cases) {
        auto got = cli::parseScopeScale(c.text);
        ASSERT_EQ(got.ok(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(got.error().message(),
                      "--scale must be full, auto, or a number from 0.02 to 1 (how far from "
                      "the centre the top of the trace stands)");
            // A refused setting holds no value, so the checks below must not read it.
            continue;
        }
        EXPECT_EQ(got->autoFit, c.autoFit) << c.text;
        EXPECT_EQ(got->fixed, c.fixed) << c.text;
        EXPECT_EQ(got->labelWidth() + 1, c.gutter) << c.text;
    }
}

TEST(ScopeScale, AutoFitLeavesTheLoudestTenthOut) {
    cli::ScopeScaler fit({true, 1}, 11);
    double got = 0;
    for (int i = 0; i < 10; ++i) {
        got = fit.next(0.1);
    }
    got = fit.next(0.9);
    // Ten of the peaks are 0.1, so the single 0.9 does not set the scale. The result is 0.2 and
    // not 0.1 because the peak must stay within nine tenths of the height.
    EXPECT_EQ(got, 0.2); // index 8 of the 11 sorted peaks
    struct Case {
        double peak, want;
    } cases[] = {{0.19, 0.5}, {0.6, 1}, {3, 1}, {0, 0.02}, {0.018, 0.02}, {0.0182, 0.05}};
    for (const auto& c : cases) {
        cli::ScopeScaler one({true, 1}, 2);
        EXPECT_EQ(one.next(c.peak), c.want) << c.peak;
    }
    cli::ScopeScaler pinned({false, 0.2}, 5);
    EXPECT_EQ(pinned.next(0.9), 0.2);
    // The ring holds only the newest peaks: old loud ones leave it.
    cli::ScopeScaler ring({true, 1}, 2);
    ring.next(0.9);
    ring.next(0.9);
    // With room for two peaks, two quiet ones push out both loud ones, and the scale drops to its
    // smallest step.
    ring.next(0.01);
    EXPECT_EQ(ring.next(0.01), 0.02);

    EXPECT_EQ(cli::scalerSize(20), 20);
    EXPECT_EQ(cli::scalerSize(0.5), 2);
    // A size too large for a 32-bit int gives the same minimum of 2 as one that is too small.
    EXPECT_EQ(cli::scalerSize(3e9), 2);
}

TEST(ScopeScale, DbfsFullScaleAndRows) {
    EXPECT_EQ(cli::scopeDbfs(1), 0);
    EXPECT_NEAR(cli::scopeDbfs(0.5), -6.0206, 1e-4);
    EXPECT_EQ(cli::scopeDbfs(0), -120);
    EXPECT_EQ(cli::scopeDbfs(kNaN), -120);
    // 1e-9 would be -180 dB, so the floor of -120 applies to tiny values as well as to zero and
    // NaN.
    EXPECT_EQ(cli::scopeDbfs(1e-9), -120);

    auto channel = [](v1::DemodMode mode, uint32_t bw) {
        v1::Channel c;
        c.set_mode(mode);
        c.set_bandwidth_hz(bw);
        return c;
    };
    // A deviation named by the stream wins, even for AM. Without one the channel decides: NFM runs
    // from 2500 to 5000 by bandwidth, WFM uses 75000, and AM has none and gives 0.
    struct Case {
        v1::DemodMode mode;
        uint32_t bw, stream, want;
    } cases[] = {
        {v1::NFM, 0, 0, 2500},       {v1::NFM, 30000, 0, 5000}, {v1::NFM, 10000, 0, 2500},
        {v1::NFM, 20000, 0, 4000},   {v1::WFM, 0, 0, 75000},    {v1::AM, 10000, 0, 0},
        {v1::AM, 10000, 3000, 3000},
    };
    for (const auto& c : cases) {
        v1::AudioParams p;
        p.set_full_scale_deviation_hz(c.stream);
        const v1::Channel ch = channel(c.mode, c.bw);
        EXPECT_EQ(cli::scopeFullScaleHz(&p, &ch), c.want) << c.mode << " " << c.bw;
    }
    EXPECT_EQ(cli::scopeFullScaleHz(nullptr, nullptr), 0u);

    // Row 0 is the top. Values beyond the scale stick to the edge rows and NaN sits on the centre
    // line. A scale of 0 acts as 1, so 0.5 stands a quarter of the way down: row 8 of 32.
    struct RowCase {
        int rows;
        double value, scale;
        int want;
    } rows[] = {{32, 0.2, 0.2, 0}, {32, -0.2, 0.2, 31}, {32, 0, 0.2, 16},
                {32, 5, 0.2, 0},   {32, -5, 0.2, 31},   {32, kNaN, 0.2, 16},
                {24, 0, 1, 12},    {16, 0, 1, 8},       {32, 0.5, 0, 8}};
    for (const auto& r : rows) {
        EXPECT_EQ(cli::scopeRow(r.rows, r.value, r.scale), r.want) << r.rows << " " << r.value;
    }
}

TEST(ScopeScale, GutterAndToneTexts) {
    const cli::ChartInks inks{ui::Style{}};
    EXPECT_EQ(cli::scopeGutter(inks, 5, 0, 0.2), "+0.2|");
    // Zero is labelled on row 4 of the eight, the lower of the two middle rows, just as a value of
    // 0 falls on row 16 of 32.
    EXPECT_EQ(cli::scopeGutter(inks, 5, 4, 0.2), "   0|");
    EXPECT_EQ(cli::scopeGutter(inks, 5, 7, 0.2), "-0.2|");
    EXPECT_EQ(cli::scopeGutter(inks, 5, 3, 0.2), "    |");

    v1::SubAudible t;
    t.set_kind(v1::SUB_AUDIBLE_CTCSS);
    t.set_tone_hz(99.97);
    t.set_standard_tone_hz(100);
    t.set_tone_snr_db(21);
    t.set_confidence(0.9);
    // The standard tone leads and the measured one follows in brackets, so 99.97 is headed 100.0.
    EXPECT_EQ(cli::scopeToneText(&t), "100.0 Hz (measured 99.97 Hz, 21 dB, confidence 0.9)");
    // Without a standard tone the measured one takes the lead, and a NaN ratio and a zero
    // confidence drop out of the text.
    t.set_standard_tone_hz(0);
    t.set_tone_hz(88.4);
    t.set_tone_snr_db(kNaN);
    t.set_confidence(0);
    EXPECT_EQ(cli::scopeToneText(&t), "88.4 Hz (measured 88.40 Hz)");
    t.set_tone_hz(kNaN);
    EXPECT_EQ(cli::scopeToneText(&t), "");
    EXPECT_EQ(cli::dcsHeader(&t), "");
    EXPECT_EQ(cli::scopeToneText(nullptr), "");

    v1::SubAudible d;
    d.set_kind(v1::SUB_AUDIBLE_DCS);
    d.set_dcs_code(23);
    // The code is padded to three digits. The two text functions split by kind: each returns
    // nothing for the other's signal.
    EXPECT_EQ(cli::dcsHeader(&d), "023");
    d.set_dcs_inverted(true);
    EXPECT_EQ(cli::dcsHeader(&d), "023 inverted");
    EXPECT_EQ(cli::scopeToneText(&d), "");
}

TEST(ScopeTrigger, HoldsASteadyToneAndRunsFreeOtherwise) {
    const size_t window = 1920;
    // 1 kHz at 48 kHz: a period of 48 samples; two phases of the same tone start on the same phase.
    for (double phase : {0.25, 11.5, 30.5}) {
        // The buffer holds two windows, which leaves the trigger a whole window of possible
        // starts. These phases keep samples off exact zero, so the sign changes cleanly from one
        // sample to the next.
        const auto buf = sine(2 * window, 48, 0.5, phase);
        const size_t at = cli::scopeTrigger(buf, window);
        ASSERT_LE(at, buf.size() - window);
        EXPECT_LE(buf[at - 1], 0.0f) << phase;
        EXPECT_GT(buf[at], 0.0f) << phase;
        EXPECT_GT(at + 48, buf.size() - window) << "the latest crossing that leaves a whole window";
    }
    // Without a steady rhythm the newest whole window is used, which starts at the buffer size
    // less the window: 200 - 100 = 100 and 960 - 480 = 480. The alternating buffer does repeat, so
    // its last rising sample at or before 300 is chosen, 299.
    struct Case {
        const char* name;
        std::vector<float> buf;
        size_t window, want;
    } cases[] = {
        {"shorter than a window", std::vector<float>(100, 0.f), 200, 0},
        {"three crossings", sine(200, 60, 0.5, 1), 100, 100},
        {"a steady period of two",
         [] {
             std::vector<float> v(400);
             for (size_t i = 0; i < v.size(); ++i) {
                 v[i] = i % 2 == 0 ? -1.f : 1.f;
             }
             return v;
         }(),
         100, 299},
        {"one irregular gap",
         [] {
             auto v = sine(960, 48, 0.5, 3);
             // The crossing due near sample 429 is held back until 451, so the gaps on either side
             // no longer match the 48-sample period.
             for (size_t i = 400; i < 451; ++i) {
                 v[i] = -0.5f; // a dropout moves one crossing
             }
             return v;
         }(),
         480, 480},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::scopeTrigger(c.buf, c.window), c.want) << c.name;
    }
}

TEST(ScopeStats, PeakRmsMeanAndSpans) {
    const auto s = cli::scopeStats(sine(4800, 48, 0.5, 0, 0));
    EXPECT_NEAR(s.peakDbfs - s.rmsDbfs, 3.0103, 0.01); // a sine's crest factor
    EXPECT_NEAR(s.mean, 0, 1e-6);
    const auto e = cli::scopeStats({});
    EXPECT_EQ(e.peakDbfs, -120);
    EXPECT_EQ(e.rmsDbfs, -120);
    EXPECT_EQ(e.mean, 0);

    const std::vector<float> v{1, 5, -2, 3};
    EXPECT_EQ(cli::scopeSpan(v, 0, 2), std::make_pair(1.f, 5.f));
    EXPECT_EQ(cli::scopeSpan(v, 1, 2), std::make_pair(-2.f, 3.f));
    // Eight columns over four samples leave half a sample per column, so the last column still
    // gets one sample and its lowest and highest are both 3.
    EXPECT_EQ(cli::scopeSpan(v, 7, 8), std::make_pair(3.f, 3.f));
    EXPECT_FALSE(cli::scopeSpan({}, 0, 4));
    EXPECT_FALSE(cli::scopeSpan(v, 0, 0));
}

TEST(ScopeTicks, StepsAndColumns) {
    EXPECT_EQ(cli::scopeTickStep(40, 73), 10);
    // In 20 columns the step of 50 is longer than the 40 ms window, which leaves only the mark at
    // 0.
    EXPECT_EQ(cli::scopeTickStep(40, 20), 50);
    EXPECT_EQ(cli::scopeTickStep(500, 200), 100);
    const auto ticks = cli::scopeTicks(40, 73);
    std::vector<std::pair<int, int>> got;
    for (const auto& t : ticks) {
        got.emplace_back(t.ms, t.col);
    }
    // The window spans the first to the last column: 10 ms lands on 10 x 72 / 40 = 18, and 40 ms
    // on column 72.
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 0}, {10, 18}, {20, 36}, {30, 54}, {40, 72}}));
    EXPECT_TRUE(cli::scopeTicks(0, 73).empty());
    EXPECT_TRUE(cli::scopeTicks(40, 0).empty());
}

TEST(ScopeView, BrailleAndAsciiTraces) {
    cli::ScopeFrame f;
    // One whole cycle fills the window at exactly the height of the scale, so the trace reaches
    // both the top and the bottom row.
    f.samples = sine(1920, 1920, 0.2);
    f.tap = "audio";
    f.windowMs = 40;
    f.scale = 0.2;
    f.what = "446.063 MHz AM";
    f.peakDbfs = -14;
    f.rmsDbfs = -17;
    f.muted = true;

    ui::Style uni;
    uni.unicode = true;
    const cli::ScopeView braille(uni, 80, {true, 1}, false);
    // The auto setting reserves a 6-column gutter, leaving 80 - 6 = 74 for the trace.
    EXPECT_EQ(braille.columns(), 74);
    const auto lines = linesOf(braille.render(f));
    // Header, the two-line muted note below 81 columns, eight rows and the axis.
    ASSERT_EQ(lines.size(), 1u + 2 + 8 + 2) << braille.render(f);
    EXPECT_EQ(lines[1], "squelch closed: the audio tap is muted;");
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix check.
    EXPECT_EQ(lines[3].rfind(" +0.2│", 0), 0u);
    for (size_t r = 3; r < 11; ++r) {
        // A sine at the scale crosses every row, in braille cells.
        EXPECT_GT(ui::Visible(lines[r]), 6) << "row " << r - 3; // blank cells are cut, so dots remain
        EXPECT_LE(ui::Visible(lines[r]), 80);
    }
    EXPECT_NE(lines[0].find("scale ±0.2"), std::string::npos);

    const cli::ScopeView ascii(ui::Style{}, 100, {false, 1}, false);
    f.muted = false;
    const std::string text = ascii.render(f);
    EXPECT_EQ(text.find("scale "), std::string::npos); // full scale names no scale
    EXPECT_EQ(text.find("squelch closed"), std::string::npos);
    // The plain style places the trace at different heights inside a text row with these three
    // characters, and a full sine has to use each of them.
    for (char ch : {'_', '-', '"'}) {
        EXPECT_NE(text.find(ch), std::string::npos) << ch;
    }
}

} // namespace
