/*
 * Checks the arithmetic behind a level meter: band levels summed from a row of spectrum bins in
 * dB, the labels and scale positions they are drawn with, and the way a bar and its cap rise and
 * fall. Levels have a floor of -120 dB, which is also where bands and bars start and return to on
 * reset. Time is passed in as elapsed or absolute seconds, so no test waits on a clock. Many cases
 * feed NaN, infinities, empty rows or backward time, which must give a defined level and not
 * spread.
 */
#include "CorvaneClient/Readings/LevelMeter.hpp"
#include "EnvironmentLocale.hpp"
#include "pkg/corvane/MeterLevels.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

using corvane::app::testing::kLocaleSet;

TEST(LevelMeterTest, OctaveBandsSpanAnOctaveAroundTheirCentres) {
    // Edges are the centre divided and multiplied by the square root of 2: 63 Hz gives 44.55 to
    // 89.10. Neighbours can overlap slightly, as 125 is not quite twice 63 and its band starts at
    // 88.39.
    const BandLevels levels(BandLevels::octaveCentresHz, BandLevels::octaveEdge);
    ASSERT_EQ(levels.bands.size(), 9u);
    EXPECT_NEAR(levels.bands.front().loHz, 44.55, 0.01);
    EXPECT_NEAR(levels.bands.front().hiHz, 89.10, 0.01);
    EXPECT_NEAR(levels.bands[1].loHz, 88.39, 0.01);
    EXPECT_NEAR(levels.bands.back().loHz, 11313.7, 0.1);
    EXPECT_NEAR(levels.bands.back().hiHz, 22627.4, 0.1);
    EXPECT_EQ(levels.levelsDB, std::vector<double>(9, -120));
}

TEST(LevelMeterTest, BandLevel) {
    // The summed power of a band is divided by 1.5, which is 1.76 dB. A single bin of -20 dB
    // therefore reads -21.76.
    const double enbw = 10 * std::log10(1.5);
    const BandLevels::Band b63(63, BandLevels::octaveEdge);
    const BandLevels::Band b1k(1000, BandLevels::octaveEdge);
    struct Case {
        const char* what;
        BandLevels::Band band;
        std::vector<float> row;
        double binHz;
        double expected;
    };
    std::vector<float> three(64, -300);
    three[8] = three[9] = three[10] = -30; // 800, 900, 1000 Hz of the 707-1414 Hz band...
    // Bins 11 to 14 are the rest of the band. At -300 dB each adds a power of 1e-30, far too
    // little to show within the 1e-9 tolerance.
    three[11] = three[12] = three[13] = three[14] = -300;
    // A row holds dB figures, with bin i at i times binHz. Three bins of -30 dB give -30 + 10
    // log10(3 / 1.5), or about -26.99. Bins of -200 dB sum to about -193 and are raised to the
    // floor. Three bins end at 200 Hz, so the 1 kHz band has nothing to read and the nearest-bin
    // rule must not reach past the row.
    const std::vector<Case> cases = {
        // No bin frequency lies in 44.5-89.1 Hz: the bin nearest 63 Hz, round(0.63) = 1.
        {"narrower than a bin", b63, {-10, -20, -30}, 100, -20 - enbw},
        {"three bins of -30 dB", b1k, three, 100, -30 + 10 * std::log10(3 / 1.5)},
        {"at the floor", b1k, std::vector<float>(64, -200), 100, -120},
        {"empty row", b1k, {}, 100, -120},
        {"no bin width", b1k, {-10, -10}, 0, -120},
        {"infinite bin width", b1k, {-10, -10}, INFINITY, -120},
        {"above the last bin", b1k, {-10, -10, -10}, 100, -120},
        {"NaN bins", b1k, std::vector<float>(64, NAN), 100, -120},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(BandLevels::level(c.band, c.row, c.binHz), c.expected, 1e-9) << c.what;
    }
    // corv's rows are doubles: the same level from the same figures.
    const std::vector<double> asDoubles(three.begin(), three.end());
    // Exact equality is meant: floats widen to double without loss, so both functions have to
    // arrive at the same bits. A change to the arithmetic of one has to be made in the other.
    EXPECT_EQ(tools::BandLevelDB(asDoubles, 100, b1k.loHz, b1k.hiHz, 1000),
              BandLevels::level(b1k, three, 100));

    BandLevels levels(BandLevels::octaveCentresHz, BandLevels::octaveEdge);
    levels.measure(three, 100);
    // Index 4 is the 1 kHz band, and 3 / 1.5 = 2 gives the same -26.99 as the single-band case
    // above.
    EXPECT_NEAR(levels.levelsDB[4], -30 + 10 * std::log10(2), 1e-9);
    EXPECT_EQ(levels.levelsDB[8], -120); // 16k beyond a 6.4 kHz row
    levels.reset();
    EXPECT_EQ(levels.levelsDB, std::vector<double>(9, -120));
    // With no centres there are no levels, and measuring must leave the list empty.
    BandLevels none({}, BandLevels::octaveEdge);
    none.measure(three, 100);
    EXPECT_TRUE(none.levelsDB.empty());
}

TEST(LevelMeterTest, Labels) {
    // printf-style formatting takes its decimal separator from the locale and could write 62,5, so
    // the labels are only worth checking once the locale is known to be set.
    ASSERT_TRUE(kLocaleSet);
    struct Case {
        double centre;
        const char* label;
    };
    // From 1000 up the centre is divided by 1000 and gets a k. Decimals appear only where needed:
    // 1000 is 1k, 1250 is 1.25k.
    for (const Case& c : std::vector<Case>{{63, "63"},
                                           {500, "500"},
                                           {62.5, "62.5"},
                                           {1000, "1k"},
                                           {16000, "16k"},
                                           {2500, "2.5k"},
                                           {1250, "1.25k"}}) {
        EXPECT_EQ(BandLevels::Band(c.centre, BandLevels::octaveEdge).label(), c.label);
    }
}

TEST(LevelMeterTest, Scale) {
    ASSERT_TRUE(kLocaleSet);
    struct Fraction {
        double db;
        double fraction;
    };
    // The points fit two slopes meeting at -24 dB: one unit per 10 dB below and one per 6 dB
    // above, so -60 to 0 is 3.6 + 4 = 7.6 units. -12 dB is then 3.6 + 2 = 5.6 of them. Levels
    // outside the range stick to its ends, and NaN goes to the bottom.
    for (const Fraction& c : std::vector<Fraction>{{-24, 3.6 / 7.6},
                                                   {-60, 0},
                                                   {-70, 0},
                                                   {0, 1},
                                                   {6, 1},
                                                   {-12, 5.6 / 7.6},
                                                   {-34, 2.6 / 7.6},
                                                   {NAN, 0},
                                                   {INFINITY, 1},
                                                   {-INFINITY, 0}}) {
        EXPECT_NEAR(LevelScale::fraction(c.db), c.fraction, 1e-12) << c.db;
    }
    struct Number {
        double db;
        const char* text;
    };
    // An en dash means -200 or lower and an em dash a figure that is NaN or infinite. The limit is
    // tested before rounding, so -199.6 still prints as a number. Negatives use the true minus
    // sign U+2212, which -0.3 keeps although it rounds to 0.
    for (const Number& c : std::vector<Number>{{-200, "\u2013"},
                                               {-300, "\u2013"},
                                               {NAN, "\u2014"},
                                               {INFINITY, "\u2014"},
                                               {-199.6, "\u2212200"},
                                               {-6.4, "\u22126"},
                                               {-0.3, "\u22120"},
                                               {2.5, "2"}, // ties to even, as "%.0f"
                                               {3.5, "4"},
                                               {12.7, "13"}}) {
        EXPECT_EQ(LevelScale::number(c.db), c.text) << c.db;
    }
}

TEST(LevelMeterTest, BarBallistics) {
    // The first two fields are fed to the bar, and the last two are what it must show afterwards.
    struct Step {
        double db;
        double elapsed;
        double level;
        double cap;
    };
    struct Case {
        const char* what;
        double startDB;
        std::vector<Step> steps;
    };
    // In the long case three steps of 0.5 s use up the 1.5 s hold, and the fourth lowers the cap
    // by 5 dB. Two seconds more would take it from -15 to -35, but it stops at the bar's -30. In
    // the restart case the cap would have begun to fall by the third step if reaching 0 again had
    // not cleared the time already held.
    const std::vector<Case> cases = {
        {"sinks 20 dB a second", -10, {{-40, 0.5, -20, -10}}},
        {"jumps up", -10, {{0, 0.5, 0, 0}}},
        {"takes a level above the fall", -10, {{-15, 0.5, -15, -10}}},
        {"NaN counts as the floor", -110, {{NAN, 1, -120, -110}}},
        {"cap hangs 1.5 s, then falls 10 dB a second down to the bar",
         0,
         {{-30, 0.5, -10, 0},
          {-30, 0.5, -20, 0},
          {-30, 0.5, -30, 0},
          {-30, 0.5, -30, -5},
          {-30, 1, -30, -15},
          {-30, 2, -30, -30}}},
        {"a level reaching the cap restarts the hold", 0, {{-30, 1, -20, 0}, {0, 1, 0, 0}, {-30, 1, -20, 0}}},
        {"no time passes for a negative step", -10, {{-40, -1, -10, -10}}},
    };
    for (const auto& c : cases) {
        LevelBar bar;
        // A rise takes no time, so an update with zero elapsed seconds lifts a new bar and its cap
        // from the floor straight to the starting level.
        bar.updateElapsed(c.startDB, 0);
        for (const auto& s : c.steps) {
            bar.updateElapsed(s.db, s.elapsed);
            EXPECT_NEAR(bar.levelDB, s.level, 1e-9) << c.what;
            EXPECT_NEAR(bar.capDB, s.cap, 1e-9) << c.what;
        }
    }
}

TEST(LevelMeterTest, TimedUpdatesCountFromTheLastFiniteTime) {
    LevelBar bar;
    bar.update(-150, 10); // the first update has no elapsed time: the bar cannot sink
    EXPECT_EQ(bar.levelDB, -120);
    EXPECT_EQ(bar.lastSeconds, 10);
    bar.update(-20, 10.5);
    EXPECT_EQ(bar.levelDB, -20);
    EXPECT_EQ(bar.capDB, -20);
    bar.update(-60, 11); // half a second
    EXPECT_NEAR(bar.levelDB, -30, 1e-9);
    bar.update(-60, NAN); // no time: kept, the last time stays
    EXPECT_NEAR(bar.levelDB, -30, 1e-9);
    EXPECT_EQ(bar.lastSeconds, 11);
    bar.update(-60, 9); // backwards: no time passes, but it is the time from now on
    EXPECT_NEAR(bar.levelDB, -30, 1e-9);
    EXPECT_EQ(bar.lastSeconds, 9);
    // A quarter of a second after 9 is a fall of 5 dB. Counted from 11 the time would be negative
    // and the bar would stay at -30.
    bar.update(-60, 9.25);
    EXPECT_NEAR(bar.levelDB, -35, 1e-9);

    LevelBar fresh;
    // A first update has no earlier time to count from, yet the level is reached at once, since
    // only falling needs elapsed time.
    fresh.update(-40, 3);
    EXPECT_EQ(fresh.levelDB, -40);
    EXPECT_EQ(fresh.capDB, -40);
    fresh.reset();
    EXPECT_EQ(fresh, LevelBar());
}

} // namespace
} // namespace corvane::app
