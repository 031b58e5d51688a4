/*
 * Tests how one row of dB values becomes a list of signal hits, and tests the numeric routines of
 * the same namespace on their own. BinRow owns the row and the work buffers, and its detect method
 * hands them as raw pointers to the function under test. Random input comes from generators with
 * fixed seeds, so a failure repeats. Expected values are worked out by hand, by sorting, by a
 * per-bin routine, or by scipy where it is installed.
 */
#include "EngineCore/DSP/Spectrum/SpectrumDetect.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::engine {
namespace {

namespace SD = SpectrumDetect;

constexpr std::int64_t kBins = 1024;
constexpr std::uint64_t kRowCenter = 100'000'000;
constexpr std::uint64_t kRowSpan = 1'024'000; // 1000 Hz per bin
// Frequency of bin 0: 100,000,000 - 512,000 = 99,488,000 Hz. Bin k lies at kF0 + 1000 * k, which
// the expected frequencies below rely on.
constexpr std::uint64_t kF0 = kRowCenter - kRowSpan / 2;

// A flat -100 dB row with strong bins, and the buffers detect needs.
struct BinRow {
    // Must stay declared ahead of power and floor: members are initialised in declaration order,
    // and both take their length from db.size().
    std::vector<float> db;
    std::vector<float> power, floor;
    std::array<float, SD::scratchSize> scratch{};

    // The fill value -1 can't be a linear power or a floor, so finding it afterwards shows that
    // detect returned before writing these buffers.
    explicit BinRow(std::int64_t count = kBins, float level = -100.0f)
        : db(static_cast<std::size_t>(count), level), power(db.size(), -1.0f), floor(db.size(), -1.0f) {}

    std::vector<SD::Hit> detect(FrequencyRange believe = {0, ~0ull}, std::uint64_t center = kRowCenter,
                                std::uint64_t span = kRowSpan, double pFalse = 1e-3) {
        return SD::detect(db.data(), static_cast<std::int64_t>(db.size()), center, span, 1, pFalse, believe,
                          power.data(), floor.data(), scratch.data());
    }
};

TEST(SpectrumDetectTest, GapsOfUpToTwoBinsJoinARun) {
    struct Case {
        int gap;
        std::size_t hits;
    };
    for (Case c : {Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{5, 2}}) {
        BinRow row;
        row.db[400] = -60.0f;
        row.db[400 + c.gap + 1] = -60.0f;
        const auto hits = row.detect();
        ASSERT_EQ(hits.size(), c.hits) << "gap " << c.gap;
        EXPECT_EQ(hits[0].peakBin, 400) << "the first of equal maxima is the peak";
        if (c.hits == 1) {
            // The centre is the middle of the run and may fall between bins: gap 2 puts the strong
            // bins at 400 and 403, which gives 401.5, or kF0 + 401,500 Hz.
            EXPECT_EQ(hits[0].centerHz, kF0 + 1000 * 400 + 500 * (c.gap + 1));
        } else {
            EXPECT_EQ(hits[1].peakBin, 400 + c.gap + 1);
        }
    }
}

TEST(SpectrumDetectTest, SingleBinHitDescription) {
    BinRow row;
    row.db[300] = -70.0f;
    const auto hits = row.detect();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].centerHz, kF0 + 300'000);
    EXPECT_EQ(hits[0].bandwidthHz, 0u) << "a spread below the window's moment is width 0";
    EXPECT_NEAR(hits[0].floorDBFS, -100.0, 1e-3);
    EXPECT_NEAR(hits[0].snrDB, 30.0, 1e-3);
    EXPECT_EQ(hits[0], hits[0]);
    EXPECT_EQ(std::hash<SD::Hit>{}(hits[0]), std::hash<SD::Hit>{}(hits[0]));
}

TEST(SpectrumDetectTest, BelieveRangeRoundsOutwardToWholeBins) {
    struct Case {
        FrequencyRange believe;
        std::size_t hits;
    };
    const std::uint64_t bin600 = kF0 + 600'000;
    // With 1000 Hz bins, 600.4 to 600.5 widens to bins 600 to 601 and 599.7 to 599.8 widens to 599
    // to 600, so both take in bin 600; 601.001 rounds down to 601 and misses it. The last two
    // ranges lie wholly above and below the row and must not be clamped onto it.
    for (Case c : {Case{{bin600 + 400, bin600 + 500}, 1}, Case{{bin600 - 300, bin600 - 200}, 1},
                   Case{{bin600 + 1001, bin600 + 5000}, 0},
                   Case{{kRowCenter + kRowSpan, kRowCenter + 2 * kRowSpan}, 0}, Case{{0, kF0 - 10}, 0}}) {
        BinRow row;
        row.db[600] = -60.0f;
        EXPECT_EQ(row.detect(c.believe).size(), c.hits) << c.believe.minHz << " ... " << c.believe.maxHz;
    }
}

TEST(SpectrumDetectTest, ImagesAreDroppedButNeverBinZeroOrTheCentre) {
    BinRow row;
    row.db[100] = -60.0f;
    // Mirror bins add up to kBins: 100 pairs with 924 around the centre bin 512, and the much
    // weaker one is dropped as the image.
    row.db[kBins - 100] = -30.0f; // the real signal, 30 dB above its image
    auto hits = row.detect();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].peakBin, kBins - 100);

    BinRow edges;
    // Neither bin has a partner: the mirror of 0 would be 1024, past the last bin, and 512 mirrors
    // onto itself.
    edges.db[0] = -60.0f;
    edges.db[kBins / 2] = -60.0f;
    hits = edges.detect();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].peakBin, 0);
    EXPECT_EQ(hits[1].peakBin, kBins / 2);
}

TEST(SpectrumDetectTest, RowsThatGiveNothing) {
    BinRow shortRow(7);
    shortRow.db[3] = 0.0f;
    EXPECT_TRUE(shortRow.detect().empty());
    EXPECT_EQ(shortRow.power[3], -1.0f) << "power untouched";
    EXPECT_EQ(shortRow.floor[3], -1.0f) << "floor untouched";

    BinRow noSpan;
    noSpan.db[10] = 0.0f;
    EXPECT_TRUE(noSpan.detect({0, ~0ull}, kRowCenter, 0).empty());
    EXPECT_EQ(noSpan.power[10], -1.0f);

    // Bins below 0 Hz are never reported.
    BinRow negative;
    // With the row centred at 100 Hz, bin 100 lies at 100 - 512,000 + 100,000 = -411,900 Hz, which
    // an unsigned frequency can't hold.
    negative.db[100] = -60.0f;
    EXPECT_TRUE(negative.detect({0, ~0ull}, 100, kRowSpan).empty());
}

TEST(SpectrumDetectTest, ZeroFloorAtThePeak) {
    // Minus infinity dB is zero power, so the floor is zero too. It is reported as -300 dB, which
    // keeps the ratio finite at -60 + 300 = 240 dB.
    BinRow row(kBins, -INFINITY);
    row.db[500] = -60.0f;
    const auto hits = row.detect();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].floorDBFS, -300.0);
    EXPECT_NEAR(hits[0].snrDB, -60.0 + 300.0, 1e-3);
}

TEST(SpectrumDetectTest, FloorOfA128BinRow) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(1.0f, 1000.0f);
    std::vector<float> power(128);
    for (float& p : power)
        p = dist(rng);
    std::vector<float> floor(128), direct(128);
    std::array<float, SD::scratchSize> scratch{};
    SD::localFloor(power.data(), 128, floor.data(), scratch.data());

    std::vector<float> all = power;
    std::sort(all.begin(), all.end());
    // Index 64 of 128 sorted values is the upper of the two middle ones. The match is exact
    // because the floor is one of the input values, not an average.
    for (int i = 31; i <= 96; ++i)
        EXPECT_EQ(floor[i], all[64]) << "bin " << i;
    std::vector<float> right(power.begin() + 97, power.end());
    std::sort(right.begin(), right.end());
    EXPECT_EQ(floor[0], right[right.size() / 2]);
}

TEST(SpectrumDetectTest, SlidingFloorEqualsPerBinSelection) {
    std::mt19937 rng(11);
    for (std::int64_t count : {8, 100, 128, 193, 200, 289, 300, 385, 1024, 4096, 16384}) {
        for (bool ties : {false, true}) {
            std::vector<float> power(static_cast<std::size_t>(count));
            std::exponential_distribution<float> noise(1.0f);
            // Rounding to whole numbers makes many equal values, so the two routines must also
            // agree when the value at the chosen rank is repeated.
            for (float& p : power)
                p = ties ? std::round(noise(rng) * 4.0f) : noise(rng);
            std::vector<float> fast(power.size()), direct(power.size());
            std::array<float, SD::scratchSize> scratch{};
            SD::localFloor(power.data(), count, fast.data(), scratch.data());
            SD::localFloorDirect(power.data(), count, direct.data(), scratch.data());
            EXPECT_EQ(fast, direct) << "count " << count << (ties ? " with ties" : "");
        }
    }
}

TEST(SpectrumDetectTest, ThresholdRatio) {
    struct Case {
        std::int64_t looks;
        double pFalse;
        double ratio;
    };
    for (Case c : {Case{1, 1e-3, 10.06}, Case{1, 1e-6, 21.54}, Case{4, 1e-6, 5.98}, Case{16, 1e-6, 2.74},
                   Case{1, 1e-15, 62.95}}) {
        EXPECT_NEAR(SD::thresholdRatio(c.looks, c.pFalse), c.ratio, 0.005)
            << c.looks << " looks, p " << c.pFalse;
    }
    // Out-of-range arguments are limited: 0 and 1e-20 act as 1e-15, 0.9 gives the same ratio as
    // 0.49, and looks below 1 act as 1.
    EXPECT_EQ(SD::thresholdRatio(1, 0.0), SD::thresholdRatio(1, 1e-15));
    EXPECT_EQ(SD::thresholdRatio(1, 1e-20), SD::thresholdRatio(1, 1e-15));
    EXPECT_EQ(SD::thresholdRatio(1, 0.9), SD::thresholdRatio(1, 0.49));
    EXPECT_EQ(SD::thresholdRatio(0, 1e-6), SD::thresholdRatio(1, 1e-6));
    EXPECT_EQ(SD::thresholdRatio(-4, 1e-6), SD::thresholdRatio(1, 1e-6));
}

TEST(SpectrumDetectTest, SweepPFalse) {
    // The first argument is divided by the product of the three counts: 1 / (1000 * 10 * 100) =
    // 1e-6. Counts below 1 act as 1, a result above 1 is kept, and 1e-30 is raised to 1e-15.
    EXPECT_DOUBLE_EQ(SD::sweepPFalse(1.0, 1000, 10, 100), 1e-6);
    EXPECT_DOUBLE_EQ(SD::sweepPFalse(2.0, 0, -3, 1), 2.0);
    EXPECT_DOUBLE_EQ(SD::sweepPFalse(1e-30, 1, 1, 1), 1e-15);
}

TEST(SpectrumDetectTest, InverseNormalCDFLimits) {
    EXPECT_EQ(SD::inverseNormalCDF(0.0), -INFINITY);
    EXPECT_EQ(SD::inverseNormalCDF(-1.0), -INFINITY);
    EXPECT_EQ(SD::inverseNormalCDF(1.0), INFINITY);
    EXPECT_EQ(SD::inverseNormalCDF(0.5), 0.0);
}

TEST(SpectrumDetectTest, SelectAtEveryRank) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> dist(0, 20);
    std::vector<float> values(37);
    for (float& v : values)
        v = static_cast<float>(dist(rng));
    std::vector<float> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    // Ranks -2 and -1 act as 0, and 37 to 39 act as 36. With 37 draws from 21 integers some values
    // must repeat, so ties are covered too.
    for (std::int64_t k = -2; k < 40; ++k) {
        std::vector<float> work = values;
        const std::int64_t rank = std::clamp<std::int64_t>(k, 0, 36);
        EXPECT_EQ(SD::select(work.data(), 37, k), sorted[static_cast<std::size_t>(rank)]) << "k " << k;
    }
    float one = 4.0f;
    EXPECT_EQ(SD::select(&one, 1, 5), 4.0f);
}

TEST(SpectrumDetectTest, WindowFloor) {
    std::vector<float> floor(kBins, 1e-10f);
    // Only 100 of 1024 bins are at -60 dB, so the floor over the whole row stays at -100 dB, where
    // a mean would read about -70.1 dB. The 50 kHz range touches raised bins alone and reads -60
    // dB.
    for (int k = 0; k < 100; ++k)
        floor[static_cast<std::size_t>(k)] = 1e-6f;
    std::array<float, SD::scratchSize> scratch{};
    EXPECT_NEAR(
        SD::windowFloorDBFS(floor.data(), kBins, kRowCenter, kRowSpan, {kF0, kF0 + kRowSpan}, scratch.data()),
        -100.0, 1e-4);
    EXPECT_NEAR(
        SD::windowFloorDBFS(floor.data(), kBins, kRowCenter, kRowSpan, {kF0, kF0 + 50'000}, scratch.data()),
        -60.0, 1e-4);
    // Having no bins to judge gives NaN, whether from a zero span, an empty row or a range beyond
    // the row. Zero power is still an answer, -300 dB.
    EXPECT_TRUE(
        std::isnan(SD::windowFloorDBFS(floor.data(), kBins, kRowCenter, 0, {kF0, kF0 + 1}, scratch.data())));
    EXPECT_TRUE(std::isnan(
        SD::windowFloorDBFS(floor.data(), 0, kRowCenter, kRowSpan, {kF0, kF0 + 1}, scratch.data())));
    EXPECT_TRUE(std::isnan(SD::windowFloorDBFS(floor.data(), kBins, kRowCenter, kRowSpan,
                                               {kF0 + 2 * kRowSpan, kF0 + 3 * kRowSpan}, scratch.data())));
    std::fill(floor.begin(), floor.end(), 0.0f);
    EXPECT_NEAR(
        SD::windowFloorDBFS(floor.data(), kBins, kRowCenter, kRowSpan, {kF0, kF0 + kRowSpan}, scratch.data()),
        -300.0, 1e-3);
}

// Runs a short python3 program with scipy and reads its numbers; empty when scipy is missing.
std::vector<double> scipyNumbers(const std::string& program) {
    // The shell sees the program inside double quotes, so the program must not contain double
    // quotes, dollar signs or backticks.
    const std::string command = "/usr/bin/python3 -c \"" + program + "\" 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    if (pclose(pipe) != 0)
        return {};
    std::vector<double> numbers;
    std::istringstream in(out);
    for (double x; in >> x;)
        numbers.push_back(x);
    return numbers;
}

TEST(SpectrumDetectTest, AgreesWithScipy) {
    struct Point {
        std::int64_t looks;
        double pFalse;
        double tolerance; // one look at 1e-6 sits 8.09 % above the exact ratio
    };
    const std::vector<Point> points = {{1, 1e-3, 0.081}, {1, 1e-6, 0.081}, {4, 1e-6, 0.03}, {16, 1e-6, 0.03}};
    std::string program = "from scipy.stats import gamma, norm\n";
    // The mean of several exponential powers follows a gamma distribution with shape looks and
    // scale 1 / looks; the reference is its quantile at 1 - pFalse over its median. std::to_string
    // prints six decimals, so a pFalse of 1e-7 would turn into 0 here.
    for (const Point& p : points)
        program += "print(repr(float(gamma.ppf(1-" + std::to_string(p.pFalse) + "," +
                   std::to_string(p.looks) + ",scale=1/" + std::to_string(p.looks) + ")/gamma.ppf(0.5," +
                   std::to_string(p.looks) + ",scale=1/" + std::to_string(p.looks) + "))))\n";
    const std::vector<double> probabilities = {1e-12, 1e-6, 1e-3, 0.02,    0.02425, 0.1,      0.3,
                                               0.5,   0.7,  0.9,  0.97575, 0.99,    1 - 1e-6, 1 - 1e-9};
    for (double p : probabilities) {
        char text[64];
        // 17 significant digits carry a double through text unchanged; six decimals would turn
        // 1e-12 into 0.
        std::snprintf(text, sizeof text, "%.17g", p);
        program += std::string("print(repr(float(norm.ppf(") + text + "))))\n";
    }
    const std::vector<double> reference = scipyNumbers(program);
    if (reference.empty())
        GTEST_SKIP() << "python3-scipy is not installed";
    ASSERT_EQ(reference.size(), points.size() + probabilities.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double ratio = SD::thresholdRatio(points[i].looks, points[i].pFalse);
        // The ratio may only err upward: too low a threshold would let through more false hits
        // than pFalse allows.
        EXPECT_GE(ratio, reference[i]) << points[i].looks << " looks";
        EXPECT_LE(ratio, reference[i] * (1 + points[i].tolerance)) << points[i].looks << " looks";
    }
    for (std::size_t i = 0; i < probabilities.size(); ++i) {
        const double ref = reference[points.size() + i];
        // The tolerance is relative, so at p 0.5, where the reference is 0, the result has to be
        // exactly 0.
        EXPECT_NEAR(SD::inverseNormalCDF(probabilities[i]), ref, 1.15e-9 * std::fabs(ref))
            << "p " << probabilities[i];
    }
}

} // namespace
} // namespace corvane::engine
