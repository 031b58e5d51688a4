/*
 * Checks how one row of spectrum levels is turned into a floor, peaks, JSON and sentences. Each
 * test builds a flat row with a few bins raised and works out the expected frequency from the
 * bin's position. The floor is the median, so raising a few bins out of 160 leaves it at -100
 * dBFS.
 */
#include "internal/cli/mcp/McpSnapshot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace corvane::tools::cli {
namespace {

// 160 bins of 10 kHz around 146 MHz at -100 dBFS, with the given levels set.
SpectrumRow row(const std::vector<std::pair<size_t, double>>& levels) {
    std::vector<double> bins(160, -100);
    for (const auto& [i, v] : levels) {
        bins[i] = v;
    }
    // 160 bins over 1.6 MHz make 10 kHz each, so the row runs from 145.2 to 146.8 MHz.
    return spectrumRow(std::move(bins), 146'000'000, 1'600'000);
}

TEST(Snapshot, TheRowKeepsItsBinsOutOfTheJSONUnlessAsked) {
    // Bin 80 starts at 146.000 MHz and its middle is 146.005, the peak expected below. The NaN in
    // bin 3 does not disturb the floor and becomes null when bins are asked for.
    SpectrumRow r = row({{80, -40}, {3, std::nan("")}});
    r.seq = 7;
    r.sampleIndex = 1234;
    const auto without = r.toJSON(false);
    EXPECT_EQ(without.dump(),
              "{\"seq\":7,\"sample_index\":1234,\"center_hz\":146000000,\"span_hz\":1600000,"
              "\"bins\":null,\"floor_db\":-100.0,\"peaks\":[{\"center_hz\":146005000,\"db\":-40.0}]}");
    const auto with = r.toJSON(true);
    ASSERT_EQ(with["bins"].size(), 160u);
    EXPECT_TRUE(with["bins"][3].is_null());
    EXPECT_EQ(with["bins"][80], -40.0);
}

TEST(Snapshot, PeaksStandFifteenDecibelsOverTheMedian) {
    // -86 is 14 dB over the floor and makes no peak, while -84 below is 16 dB over and does.
    EXPECT_TRUE(row({{80, -86}}).peaks.empty());
    const SpectrumRow r = row({{20, -84}, {80, -50}, {140, -60}});
    ASSERT_EQ(r.peaks.size(), 3u);
    // Peaks are ordered by level, loudest first, not by frequency: -50, then -60, then -84.
    EXPECT_EQ(r.peaks[0].CenterHz, 146'005'000u); // the middle of bin 80
    EXPECT_EQ(r.peaks[1].Db, -60);
    // No bin with a level: the floor is 0.
    EXPECT_EQ(spectrumRow(std::vector<double>(8, std::nan("")), 146'000'000, 80'000).floorDb, 0);
}

TEST(Snapshot, TheTextNamesTheLoudestBinsAndTheirBands) {
    const std::string quiet = snapshotText(row({}), "Blog V4");
    EXPECT_EQ(quiet,
              "1.600 MHz wide around 146.000 MHz on Blog V4, 160 bins, noise floor -100 dBFS (the row's "
              "median bin).\nnothing above the floor by 15 dB: no bin stands out.\n");
    // Bin 132 starts at 146.52 MHz, so its middle reads 146.525.
    const std::string loud = snapshotText(row({{132, -40}}), "dev_1");
    EXPECT_NE(loud.find("loudest bins (local maxima, presentation only, never called signals):\n"),
              std::string::npos)
        << loud;
    EXPECT_NE(loud.find("  146.525 MHz  -40 dBFS  (60 dB over the floor)  "), std::string::npos) << loud;
}

TEST(Snapshot, TheLevelAtAFrequencyLooksWithin6250Hz) {
    // Bin i covers 145.2 MHz + i * 10 kHz; 146.52 MHz +- 6250 Hz touches bins 131 and 132.
    struct Case {
        const char* name;
        std::vector<std::pair<size_t, double>> levels;
        uint64_t hz;
        std::string text;
    } cases[] = {
        {"in the window",
         {{131, -50}},
         146'520'000,
         "at 146.520 MHz the row reads -50 dBFS, 50 dB over the floor (the loudest bin within 6.250 kHz).\n"},
        {"beyond it",
         {{133, -50}},
         146'520'000,
         "at 146.520 MHz the row reads -100 dBFS, 0 dB over the floor (the loudest bin within 6.250 kHz).\n"},
        {"left edge, clipped",
         {{0, -70}},
         145'200'000,
         "at 145.200 MHz the row reads -70 dBFS, 30 dB over the floor (the loudest bin within 6.250 kHz).\n"},
        {"wholly outside", {}, 140'000'000, ""},
        {"no level in the window", {{131, std::nan("")}, {132, std::nan("")}}, 146'520'000, ""},
    };
    // Bin 133 starts at 146.530 MHz, past the window's upper edge of 146.52625, so its -50 is not
    // seen. At 145.2 MHz half the window lies outside the row and bin 0 alone is read. No bin, or
    // none with a level, gives an empty text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(levelAtText(row(c.levels), c.hz), c.text);
    }
}

} // namespace
} // namespace corvane::tools::cli
