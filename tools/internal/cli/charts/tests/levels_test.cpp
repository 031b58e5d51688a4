/*
 * Checks a level meter from spectrum bins to drawn text. Bin levels are summed into bands, bars
 * and their caps move over time, a frame holds the bars with the squelch and clipping state, and a
 * view lays them out for a given width and height. Time is passed in as a duration rather than
 * read from a clock, so rates of fall can be checked exactly. A view decides how many bands fit,
 * so the rendering tests size the frame's bars from the view first.
 */
#include "internal/cli/charts/LevelBands.hpp"
#include "internal/cli/charts/LevelsView.hpp"
#include "internal/ui/Width.hpp"

#include "TextLines.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace cli = corvane::tools::cli;
namespace ui = corvane::tools::ui;
using cli::Seconds;

namespace {

using corvane::tools::cli::testing::linesOf;

TEST(LevelBands, BandLevelSumsTheBinsInsideOnly) {
    const cli::LevelsBand k1 = cli::levelsOctaveBands()[4];
    EXPECT_NEAR(k1.loHz, 707.1, 0.05);
    EXPECT_NEAR(k1.hiHz, 1414.2, 0.05);
    std::vector<double> bins(1024, -120);
    // At 23.4375 Hz per bin, bin 31 lies at 726.6 Hz and bin 60 at 1406.3 Hz, the first and last
    // inside the band. Bins 30 (703.1 Hz) and 61 (1429.7 Hz) fall just outside it.
    for (size_t i = 31; i <= 60; ++i) {
        bins[i] = -20;
    }
    bins[30] = bins[61] = 20; // just outside: must not count
    // Powers are added, not decibels: 30 bins of -20 dB are 30 x 0.01 = 0.3, and dividing by 1.5
    // gives 0.2, or about -6.99 dB.
    EXPECT_NEAR(cli::levelsBandDb(bins, 23.4375, k1), 10 * std::log10(30 * 0.01 / 1.5), 1e-3);

    std::vector<double> four(64, -200);
    for (size_t i = 40; i < 44; ++i) {
        four[i] = -20;
    }
    // A band is given as centre, low edge, high edge. Bins 40 to 43 lie at 1000 to 1075 Hz, so 4 x
    // 0.01 / 1.5 gives -15.74 dB.
    EXPECT_NEAR(cli::levelsBandDb(four, 25, {1050, 1000, 1100}), -15.74, 0.01);

    // Narrower than a bin: the bin nearest the centre; beyond the last bin: nothing.
    std::vector<double> coarse{-50, -30, -60};
    // No bin lies between 56.1 and 70.7 Hz. Bin 1 at 100 Hz is 37 Hz from the centre and bin 0 is
    // 63 Hz away, so bin 1 supplies the -30.
    EXPECT_NEAR(cli::levelsBandDb(coarse, 100, {63, 56.1, 70.7}), -30 - 10 * std::log10(1.5), 1e-9);
    EXPECT_EQ(cli::levelsBandDb(coarse, 100, {16000, 14000, 18000}), -120);
    EXPECT_EQ(cli::levelsBandDb({}, 100, k1), -120);
    EXPECT_EQ(cli::levelsBandDb(coarse, 0, k1), -120);
}

TEST(LevelBands, LabelsAndMeterScale) {
    struct Label {
        double hz;
        const char* want;
    } labels[] = {{63, "63"}, {315, "315"}, {1000, "1k"}, {1250, "1.25k"}, {12500, "12.5k"}, {16000, "16k"}};
    for (const auto& l : labels) {
        EXPECT_EQ(cli::levelsBandLabel(l.hz), l.want);
    }
    // The scale is not linear in decibels: the top 24 dB take 4 of the 7.6 parts and the 36 dB
    // below them take the other 3.6. Values past either end are clamped, and NaN reads as an empty
    // bar.
    struct Frac {
        double db, want;
    } fracs[] = {{0, 1}, {6, 1}, {-24, 3.6 / 7.6}, {-6, (3 + 3.6) / 7.6}, {-60, 0}, {-90, 0}, {NAN, 0}};
    for (const auto& f : fracs) {
        EXPECT_NEAR(cli::levelsFrac(f.db), f.want, 1e-12) << f.db;
    }
}

TEST(LevelBallistics, BarFallsCapHangsOverHolds) {
    cli::LevelsBar bar;
    bar.update(Seconds{0}, -10);
    // The bar falls at 20 dB per second, 10 dB for a half-second step, and stops at the input
    // rather than passing it. A rise is followed at once.
    for (double want : {-20, -30, -40, -40}) {
        bar.update(Seconds{0.5}, -40);
        EXPECT_DOUBLE_EQ(bar.db, want);
    }
    bar.update(Seconds{0.5}, -5);
    EXPECT_DOUBLE_EQ(bar.db, -5);

    cli::LevelsBar cap;
    cap.update(Seconds{0}, -6);
    for (int i = 0; i < 3; ++i) {
        cap.update(Seconds{0.5}, -30);
        EXPECT_DOUBLE_EQ(cap.cap, -6) << "hangs for 1.5 s";
    }
    cap.update(Seconds{0.5}, -30);
    // Once the hang is used up the cap falls at 10 dB per second, so half a second takes it from
    // -6 to -11.
    EXPECT_DOUBLE_EQ(cap.cap, -11);
    // Three seconds of falling would put the cap at -41, but it may not sit below its own bar, so
    // it is lifted to -10.
    cap.update(Seconds{3}, -10); // the bar rises past where the cap would fall
    EXPECT_DOUBLE_EQ(cap.db, -10);
    EXPECT_DOUBLE_EQ(cap.cap, -10);

    cli::LevelsBar over;
    over.update(Seconds{0}, 0.5);
    // An input above 0 dB starts a two-second mark. Later updates count it down by their elapsed
    // time and stop at zero.
    EXPECT_EQ(over.over, Seconds{2});
    over.update(Seconds{1.5}, -10);
    EXPECT_EQ(over.over, Seconds{0.5});
    over.update(Seconds{1}, -10);
    EXPECT_EQ(over.over, Seconds{0});
    over.update(Seconds{10}, NAN); // counts as -120
    EXPECT_EQ(over.db, -120);
}

TEST(LevelFrame, ClipMarkSquelchFreezeAndStill) {
    cli::LevelsFrame f;
    f.bands.assign(2, cli::LevelsBar{});
    corvane::v1::CaptureLevel clip;
    clip.set_total_samples(10000);
    // One clipped sample in 10000 is just enough to start the mark. One in 10001 is not, so the
    // next call only counts the two seconds down by 0.5.
    clip.set_clipped_samples(1);
    f.level = clip;
    f.advance({-10, -20}, Seconds{0.1}, true);
    EXPECT_EQ(f.over, Seconds{2});
    f.level->set_total_samples(10001);
    f.advance({-10, -20}, Seconds{0.5}, true);
    EXPECT_EQ(f.over, Seconds{1.5});
    // With the last argument false nothing moves over time, so the mark left from earlier frames
    // goes out at once.
    f.advance({-10, -20}, Seconds{0.5}, false);
    EXPECT_EQ(f.over, Seconds{0});

    f.squelchKnown = true;
    f.squelchOpen = false;
    f.bands[0] = cli::LevelsBar{};
    f.advance({-3, -3}, Seconds{0.1}, true);
    EXPECT_EQ(f.bands[0].db, -120); // frozen while nothing comes through

    f.squelchOpen = true;
    f.rmsDb = -12;
    f.advance({-3, NAN}, Seconds{0.1}, false);
    EXPECT_EQ(f.bands[0].db, -3);
    // A still picture has no history, so the cap stays at the bottom and does not join the bar at
    // -3.
    EXPECT_EQ(f.bands[0].cap, -120);
    EXPECT_EQ(f.bands[1].db, -120);
    EXPECT_EQ(f.rms.db, -12);
    EXPECT_EQ(f.peak.db, -120);
}

TEST(LevelsLayout, BandSetsLaddersAndHeights) {
    ui::Style uni;
    uni.unicode = true;
    // Band positions count from the right of the gutter. At 80 columns nine bars of 3 and eight
    // gaps of 3 take 51; the rms ladder stands 5 further on at 56, and the peak ladder at 56 + 3 +
    // 3 = 62. Third-octave bands fit in 100 columns unframed but need 104 framed; below that the
    // request falls back to octaves.
    struct Case {
        const char* name;
        ui::Style style;
        int width;
        bool third, tty;
        size_t bands;
        int bar, gap, rms, peak;
    } cases[] = {
        {"80 octave", ui::Style{}, 80, false, false, 9, 3, 3, 56, 62},
        {"100 third", ui::Style{}, 100, true, false, 25, 2, 1, 79, 84},
        {"60 framed, third asked", uni, 60, true, true, 9, 3, 1, 40, 46},
        {"103 framed, third asked", uni, 103, true, true, 9, 3, 3, 56, 62},
        {"104 framed", uni, 104, true, true, 25, 2, 1, 79, 84},
        {"43 unframed", ui::Style{}, 43, false, false, 6, 3, 1, 28, 34},
        {"50 octave", ui::Style{}, 50, false, false, 9, 2, 1, 31, 36},
    };
    for (const auto& c : cases) {
        const cli::LevelsView v(c.style, c.width, 12, c.third, c.tty);
        EXPECT_EQ(v.bands().size(), c.bands) << c.name;
        EXPECT_EQ(v.bar(), c.bar) << c.name;
        EXPECT_EQ(v.gap(), c.gap) << c.name;
        EXPECT_EQ(v.x()[c.bands], c.rms) << c.name;
        EXPECT_EQ(v.x()[c.bands + 1], c.peak) << c.name;
    }
    // Row counts are held between 6 and 24, whatever is asked for.
    EXPECT_EQ(cli::LevelsView(ui::Style{}, 80, 3, false, false).height(), 6);
    EXPECT_EQ(cli::LevelsView(ui::Style{}, 80, 30, false, false).height(), 24);
    EXPECT_EQ(cli::levelsHeightFor(24, 30, false), 23);
    EXPECT_EQ(cli::levelsHeightFor(24, 30, true), 21);
    EXPECT_EQ(cli::levelsHeightFor(24, 12, false), 6);
    // A zero second argument sets no limit, so the 12 rows asked for are kept.
    EXPECT_EQ(cli::levelsHeightFor(12, 0, true), 12);
}

TEST(LevelsRender, GutterMarksRuleAndLabels) {
    const cli::LevelsView six(ui::Style{}, 80, 6, false, false);
    cli::LevelsFrame f;
    f.bands.assign(six.bands().size(), cli::LevelsBar{});
    const auto lines = linesOf(six.render(f));
    // Header, six ladder rows, the axis and two label rows; no OVER row.
    ASSERT_EQ(lines.size(), 1u + 6 + 1 + 2) << six.render(f);
    // Six rows cannot hold nine marks: -6, -30 and -60 are missing, while 0, -24 and -50 keep
    // their rows.
    const char* gutters[] = {"  0 |", "-12 |", "-18 |", "-24 |", "-40 |", "-50 |"};
    for (size_t r = 0; r < 6; ++r) {
        EXPECT_EQ(lines[1 + r].substr(0, 5), gutters[r]) << r;
    }
    // Unlit ladders, and the dashed -18 rule in the even columns between them.
    EXPECT_EQ(lines[3].substr(5, 8), "... - ..");
    EXPECT_EQ(lines[1].substr(5, 8), "...   ..");
    EXPECT_EQ(lines[8].find("63"), 5u);
    EXPECT_NE(lines[8].find("16k Hz"), std::string::npos);
    EXPECT_NE(lines[8].find("rms"), std::string::npos);
    EXPECT_NE(lines[9].find("-  dBFS"), std::string::npos);

    const cli::LevelsView twelve(ui::Style{}, 80, 12, false, false);
    std::vector<int> marked;
    for (int r = 0; r < 12; ++r) {
        // With twelve rows the nine marks land on nine different rows. The break keeps a shared
        // row from being listed twice.
        for (double m : {0.0, -6.0, -12.0, -18.0, -24.0, -30.0, -40.0, -50.0, -60.0}) {
            if (twelve.markRow(m) == r) {
                marked.push_back(r);
                break;
            }
        }
    }
    EXPECT_EQ(marked, (std::vector<int>{0, 1, 3, 4, 6, 7, 8, 10, 11}));

    const cli::LevelsView third(ui::Style{}, 100, 12, true, false);
    cli::LevelsFrame tf;
    tf.bands.assign(third.bands().size(), cli::LevelsBar{});
    const auto tl = linesOf(third.render(tf));
    const std::string& bandRow = tl[tl.size() - 2];
    // Neighbouring bands start 3 columns apart, too close for a label on each one. The spaces
    // around a name make it match a whole label, not part of a longer one.
    for (const char* dropped : {" 125 ", " 200 ", " 315 ", " 2k ", " 6.3k ", " 12.5k ", "Hz"}) {
        EXPECT_EQ(bandRow.find(dropped), std::string::npos) << dropped;
    }
    EXPECT_NE(bandRow.find("16k"), std::string::npos);

    const cli::LevelsView narrow(ui::Style{}, 50, 12, false, false);
    cli::LevelsFrame nf;
    nf.bands.assign(narrow.bands().size(), cli::LevelsBar{});
    nf.rmsDb = -21.4;
    const auto nl = linesOf(narrow.render(nf));
    EXPECT_EQ(nl.size(), 1u + 12 + 1 + 1); // the readings share the band row
    EXPECT_NE(nl.back().find("-21"), std::string::npos);
    EXPECT_EQ(nl.back().find("dBFS"), std::string::npos);
    EXPECT_EQ(nl.back().find(" 250 "), std::string::npos);
}

TEST(LevelsRender, OverMarksAndClosedSquelch) {
    const cli::LevelsView v(ui::Style{}, 80, 12, false, false);
    cli::LevelsFrame f;
    f.bands.assign(v.bands().size(), cli::LevelsBar{});
    f.bands[0].still(1);
    f.bands[1].still(1);
    f.bands[4].still(2);
    auto lines = linesOf(v.render(f));
    // With a 5-column gutter and bands 6 columns apart, bands 0, 1 and 4 start at columns 5, 11
    // and 29. The second mark ends at column 15, hence the 14 spaces.
    EXPECT_EQ(lines[1], "     OVER  OVER" + std::string(14, ' ') + "OVER");

    corvane::v1::CaptureLevel lvl;
    lvl.set_peak_dbfs(-0.5);
    f.level = lvl;
    f.over = Seconds{1};
    lines = linesOf(v.render(f));
    // The three bands are still over, yet a single mark shows: the radio's own mark takes the
    // place of theirs.
    EXPECT_EQ(lines[1], "     OVER");
    EXPECT_NE(lines[0].find("radio peak -0.5 dBFS"), std::string::npos);

    f.squelchKnown = true;
    f.squelchOpen = false;
    f.rmsDb = -9;
    lines = linesOf(v.render(f));
    EXPECT_NE(lines[0].find("squelch closed"), std::string::npos);
    EXPECT_EQ(lines[1], "     OVER"); // the radio's mark still shows
    // The bars still hold levels above 0 dB, so dark ladders here come from the closed squelch and
    // not from low levels. The rms reading is printed all the same.
    for (size_t r = 2; r < 14; ++r) {
        EXPECT_EQ(lines[r].find_first_not_of(" .-|0123456789", 5), std::string::npos) << "unlit row " << r;
    }
    EXPECT_NE(lines.back().find("-9"), std::string::npos);

    EXPECT_EQ(cli::levelsTextRow({}), "");
    // Text needs a blank column before it. "ab" fills columns 2 and 3, so "cd" at 4 would touch it
    // and is dropped, while "ef" at 5 fits.
    EXPECT_EQ(cli::levelsTextRow({{2, "ab", 2}, {4, "cd", 2}, {5, "ef", 2}, {0, "", 0}}), "  ab ef");
}

} // namespace
