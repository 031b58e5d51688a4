/*
 * Checks the arithmetic that turns a row of dB levels into a median, a list of peaks, a strongest
 * signal, a squelch threshold and a caption. These functions are tested against numbers worked out
 * by hand, and unusable input must give NaN, an empty list or no value. MaxHold and HeldFloor
 * instead carry state from row to row, so their checks form one sequence in which the order of
 * calls matters.
 */
#include "CorvaneClient/Readings/SpectrumFold.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <random>
#include <vector>

namespace corvane::app {
namespace {

using corvane::app::testing::kLocaleSet;

using Peak = SpectrumFold::Peak;

TEST(SpectrumFoldTest, MedianIsTheSortedRowsUpperMiddle) {
    ASSERT_TRUE(kLocaleSet);
    EXPECT_TRUE(std::isnan(SpectrumFold::medianDB({})));
    EXPECT_EQ(SpectrumFold::medianDB({5}), 5);
    EXPECT_EQ(SpectrumFold::medianDB({4, 1, 3, 2}), 3);
    EXPECT_EQ(SpectrumFold::medianDB({-90, -80, -100}), -90);
    EXPECT_EQ(SpectrumFold::medianDB({NAN, 1, 2}), 2); // NaN sorts last
    // The selection agrees with sorting a copy, on rows of every parity and with repeats.
    std::mt19937 random(7);
    // Halved whole numbers are exact as floats and give just 121 possible levels, so the long rows
    // contain many repeats and exact comparison works.
    std::uniform_int_distribution<int> level(-120, 0);
    for (size_t n : {1u, 2u, 3u, 64u, 2047u, 2048u}) {
        std::vector<float> row(n);
        for (float& v : row) {
            v = static_cast<float>(level(random)) / 2;
        }
        std::vector<float> sorted = row;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(SpectrumFold::medianDB(row), sorted[n / 2]) << n;
    }
}

TEST(SpectrumFoldTest, LoudestBins) {
    struct Case {
        std::vector<float> row;
        std::vector<size_t> bins; // picked, loudest first
    };
    const std::vector<Case> cases = {
        {{-100, -50, -50, -100}, {1}}, // the left end of a flat top
        {{-40, -100}, {0}},
        {{-100, -40}, {1}}, // the last bin needs only to beat its left neighbour
        {{-100, -70, -100, -100, -100, -100, -100, -100, -50, -100}, {8, 1}},
        {{-100, -100}, {}}, // below minDB
    };
    for (const auto& c : cases) {
        // Makes bins 1000 Hz wide with the first starting at 0 Hz. Bin 8 is then centred on 8500
        // Hz, and dividing by 1000 gives back its index.
        const uint64_t span = c.row.size() * 1000;
        const auto peaks = SpectrumFold::loudestBins(c.row, span / 2, span, 5, -60.5f - 20);
        std::vector<size_t> bins;
        for (const auto& p : peaks) {
            bins.push_back(static_cast<size_t>(p.centerHz / 1000));
        }
        EXPECT_EQ(bins, c.bins);
    }
    EXPECT_TRUE(SpectrumFold::loudestBins({1, 2}, 0, 10, 0, -100).empty());

    // 1.28 MHz over 2048 bins: 625 Hz bins, a separation of 10 kHz (span / 128).
    std::vector<float> row(2048, -100);
    // Peaks are taken loudest first and a weaker one too close to a taken one is dropped. Bins
    // 1000 and 1015 are 15 * 625 = 9375 Hz apart, under the limit, while 1100 and 1116 are exactly
    // 10 kHz apart, so the limit itself is allowed.
    row[1000] = -20;
    row[1015] = -30; // 9375 Hz away: too near
    row[1016] = -30; // flat top continues: not a candidate
    row[1100] = -25;
    row[1116] = -35; // 10 kHz from 1100: kept
    const auto peaks = SpectrumFold::loudestBins(row, 100000000, 1280000, 10, -60);
    ASSERT_EQ(peaks.size(), 3u);
    EXPECT_EQ(peaks[0].db, -20);
    EXPECT_EQ(peaks[1].db, -25);
    EXPECT_EQ(peaks[2].db, -35);
    EXPECT_EQ(peaks[0].centerHz, 100000000 - 640000 + 1000 * 625 + 313); // bin centre, half rounded up

    // Bins are 250 kHz wide and the row starts at -499 kHz, so the first bin's centre would be
    // -374 kHz. It is held at 0, as the unsigned field cannot carry a negative frequency.
    const auto low = SpectrumFold::loudestBins({-10, -100, -100, -100}, 1000, 1000000, 1, -50);
    EXPECT_EQ(low.front().centerHz, 0u); // below 0 Hz
}

TEST(SpectrumFoldTest, StrongestSquelchAndFloors) {
    std::vector<float> row(2048, -100);
    EXPECT_EQ(SpectrumFold::strongest(row, 145000000, 2048000), std::nullopt);
    row[700] = -86; // 14 dB above the median
    EXPECT_EQ(SpectrumFold::strongest(row, 145000000, 2048000), std::nullopt);
    // 15 dB above the median of -100 is just enough, where 14 dB was not. Two loud bins among 2048
    // do not move the median.
    row[900] = -85;
    EXPECT_EQ(SpectrumFold::strongest(row, 145000000, 2048000)->db, -85);
    EXPECT_EQ(SpectrumFold::strongest({}, 145000000, 2048000), std::nullopt);

    // Bins are 1000 Hz wide, so a 12.5 kHz channel collects the noise of 12.5 bins, about 10.97 dB
    // more than one. The floor is thus near -89.03, and the threshold lands on the whole number
    // -79, about 10 dB higher.
    const auto s = SpectrumFold::autoSquelch(row, 2048000, 12500);
    EXPECT_NEAR(s.floorDB, -100 + 10 * std::log10(12.5), 1e-9);
    EXPECT_EQ(s.thresholdDB, -79);
    // A zero width, a zero rate or an empty row gives NaN, so no infinite or made-up threshold
    // comes out.
    EXPECT_TRUE(std::isnan(SpectrumFold::autoSquelch(row, 2048000, 0).thresholdDB));
    EXPECT_TRUE(std::isnan(SpectrumFold::autoSquelch(row, 0, 12500).floorDB));
    EXPECT_TRUE(std::isnan(SpectrumFold::autoSquelch({}, 2048000, 12500).floorDB));
    EXPECT_NEAR(SpectrumFold::channelFloorDB(-110, 2048, 2048000, 12500), -110 + 10 * std::log10(12.5), 1e-9);
    EXPECT_TRUE(std::isnan(SpectrumFold::channelFloorDB(NAN, 2048, 2048000, 12500)));
    EXPECT_TRUE(std::isnan(SpectrumFold::channelFloorDB(-110, 0, 2048000, 12500)));
}

TEST(SpectrumFoldTest, LevelWords) {
    struct Case {
        float level, floor;
        const char* words;
    };
    // Level and floor are rounded before they are subtracted: -73.4 and -95.6 become -73 and -96,
    // hence 23, although the exact difference of 22.2 would round to 22. If either value is not
    // finite, both numbers turn into dashes.
    const std::vector<Case> cases = {
        {-73.4f, -95.6f, "\u221273 dBFS \u00b7 23 dB over the floor"},
        {-73.5f, -80.5f, "\u221274 dBFS \u00b7 7 dB over the floor"},
        {-90, -80, "\u221290 dBFS \u00b7 \u221210 dB over the floor"},
        {3, -80, "3 dBFS \u00b7 83 dB over the floor"},
        {NAN, -80, "\u2014 dBFS \u00b7 \u2014 dB over the floor"},
        {-80, INFINITY, "\u2014 dBFS \u00b7 \u2014 dB over the floor"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpectrumFold::levelWords(c.level, c.floor), c.words);
    }
}

TEST(SpectrumFoldTest, MaxHoldAndHeldFloor) {
    MaxHold hold;
    hold.fold({1, 5});
    hold.fold({3, 2});
    EXPECT_EQ(hold.levelsDB, (std::vector<float>{3, 5}));
    EXPECT_EQ(hold.rows, 2);
    hold.fold({NAN, 9});
    EXPECT_EQ(hold.levelsDB, (std::vector<float>{3, 9})); // a NaN level is never taken
    // A row of another length replaces the hold, so even the lower zeros are taken and the count
    // returns to 1.
    hold.fold({0, 0, 0});
    EXPECT_EQ(hold.levelsDB, (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(hold.rows, 1);
    hold.reset();
    EXPECT_EQ(hold, MaxHold{});

    // Time is passed as a sample index, so 5 * rate means five seconds.
    const uint64_t rate = 2048000;
    HeldFloor floor;
    EXPECT_EQ(floor.fold(-95.4f, 0, rate), -95);
    EXPECT_EQ(floor.fold(-90.9f, 0, rate), -95); // a rise waits
    EXPECT_EQ(floor.riseStart, 0u);
    EXPECT_EQ(floor.fold(-90.5f, 5 * rate - 1, rate), -95);
    EXPECT_EQ(floor.fold(-90.0f, 5 * rate, rate), -90); // exactly 5 s later
    EXPECT_EQ(floor.riseStart, std::nullopt);
    EXPECT_EQ(floor.fold(-100.0f, 5 * rate + 1, rate), -100); // a drop at once
    // Starts a new wait at 6 s. Had the -97 at 7 s not cancelled it, the floor would already have
    // risen at 12 s.
    EXPECT_EQ(floor.fold(-95.0f, 6 * rate, rate), -100);
    EXPECT_EQ(floor.fold(-97.0f, 7 * rate, rate), -100); // within the slack: the wait restarts
    EXPECT_EQ(floor.riseStart, std::nullopt);
    EXPECT_EQ(floor.fold(-95.0f, 8 * rate, rate), -100);
    EXPECT_EQ(floor.fold(-95.0f, 12 * rate, rate), -100); // only 4 s since the restart
    EXPECT_EQ(floor.fold(-95.0f, 13 * rate, rate), -95);
    // A NaN median leaves the held floor as it was.
    EXPECT_EQ(floor.fold(NAN, 14 * rate, rate), -95);
    EXPECT_EQ(floor.fold(-80.0f, 14 * rate, 0), -95); // no rate: no rise
    floor.reset();
    EXPECT_TRUE(std::isnan(floor.floorDB));
}

} // namespace
} // namespace corvane::app
