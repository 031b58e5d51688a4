/*
 * Checks when a noise-floor estimator analyses a block and what density it derives from it. The
 * schedule tests use the fixture's analyses(), which infers an analysis from a changed density;
 * the level tests feed noise of known power and compare with computed values. Time is counted in
 * sample indices, and the span passed to observe() serves as the sample rate: a quarter of it is
 * the interval between analyses.
 */
#include "EngineCore/DSP/Spectrum/BandFloor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "EngineCore/DSP/Spectrum/FFTPlanCache.hpp"
#include "EngineCore/DSP/Spectrum/SpectrumDetect.hpp"

namespace corvane::engine {
namespace {

// All blocks share one id, so only the index drives the schedule.
const CaptureID kFloorCapture;

// Complex white noise of a total power in dBFS.
std::vector<float> complexNoise(std::size_t samples, double powerDBFS, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> component(
        0.0f, static_cast<float>(std::sqrt(std::pow(10.0, powerDBFS / 10) / 2)));
    std::vector<float> out(2 * samples);
    for (float& s : out)
        s = component(rng);
    return out;
}

// A negative count means the whole vector, two floats per complex sample. An explicit count lets a
// test present a block shorter than its storage.
SampleBuffer view(std::vector<float>& samples, std::ptrdiff_t count = -1) {
    return SampleBuffer{samples.data(), count < 0 ? static_cast<std::ptrdiff_t>(samples.size() / 2) : count,
                        SampleFormat::cf32};
}

class BandFloorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate); }

    // Observes the block scaled to a level of its own; true when that call analysed it.
    bool analyses(std::uint64_t index, std::uint64_t span = 2400, std::ptrdiff_t count = 1024) {
        // The level rises 1 dB on each call, skipped ones included, so an analysed block cannot
        // repeat the earlier density and an unchanged value means the block was ignored.
        level_ += 1.0;
        const float gain = static_cast<float>(std::pow(10.0, level_ / 20.0));
        std::vector<float> scaled(base_.size());
        for (std::size_t i = 0; i < base_.size(); ++i)
            scaled[i] = base_[i] * gain;
        const float before = floor_.densityDBFS();
        floor_.observe(view(scaled, count), SampleTime{kFloorCapture, index}, span);
        const float after = floor_.densityDBFS();
        // NaN never equals itself, so "still nothing measured" needs its own test; going from NaN
        // to a number counts as an analysis.
        return !(after == before || (std::isnan(after) && std::isnan(before)));
    }

    BandFloor floor_;
    std::vector<float> base_ = complexNoise(1024, -40, 1);
    double level_ = 0;
};

TEST_F(BandFloorTest, Schedule) {
    // 2400 S/s: one analysis per 600 samples of index.
    struct Step {
        std::uint64_t index;
        bool analysed;
    };
    // After the late block at 58000 the next is due at 58600, counted from that block and not from
    // the missed 51200. Index 100 likewise restarts the count, making 700 due.
    const std::vector<Step> steps = {
        {50'000, true},                                  // the first block, whatever its index
        {50'599, false}, {50'600, true}, {58'000, true}, // late: one analysis, next due one interval on
        {58'599, false}, {58'600, true}, {100, true},    // far below the due point: resynchronise
        {699, false},    {700, true},
    };
    for (const Step& s : steps)
        EXPECT_EQ(analyses(s.index), s.analysed) << "index " << s.index;
}

TEST_F(BandFloorTest, ShortBlocksAndZeroSpanAreIgnored) {
    EXPECT_FALSE(analyses(0, 2400, 1023));
    EXPECT_FALSE(analyses(0, 0));
    EXPECT_TRUE(std::isnan(floor_.densityDBFS()));
    EXPECT_TRUE(analyses(5'000)) << "the restart was not taken by the ignored blocks";
    // A short block leaves the due point at 5000 + 600, so 5599 is still one sample early.
    EXPECT_FALSE(analyses(5'100, 2400, 1023));
    EXPECT_FALSE(analyses(5'599));
}

TEST_F(BandFloorTest, TinySpansAnalyseEveryBlock) {
    // A quarter of 3 is less than one sample, so consecutive indices are all due.
    for (std::uint64_t index : {0, 1, 2, 3})
        EXPECT_TRUE(analyses(index, 3)) << index;
}

TEST_F(BandFloorTest, ResetForgetsTheDensity) {
    ASSERT_TRUE(analyses(0));
    EXPECT_FALSE(std::isnan(floor_.floorDBFS(12'500)));
    floor_.reset();
    EXPECT_TRUE(std::isnan(floor_.densityDBFS()));
    EXPECT_TRUE(std::isnan(floor_.floorDBFS(12'500)));
    // Without the reset the next analysis would wait for index 600.
    EXPECT_TRUE(analyses(1)) << "analysed at once after a reset";
    // Zero bandwidth holds no power, and its logarithm is minus infinity.
    EXPECT_EQ(floor_.floorDBFS(0), -INFINITY);
}

TEST_F(BandFloorTest, MedianBinOfMinus80) {
    // Scale the block so that its median bin reads -80 dBFS.
    std::vector<float> block = complexNoise(1024, -40, 2);
    SpectrumAnalyzer analyzer(1024);
    std::vector<float> row(1024);
    analyzer.analyze(view(block), row);
    const float median = SpectrumDetect::select(row.data(), 1024, 512);
    const float gain = static_cast<float>(std::pow(10.0, (-80.0 - median) / 20.0));
    for (float& s : block)
        s *= gain;
    floor_.observe(view(block), SampleTime{kFloorCapture, 0}, 2'400'000);
    // Bins are 2400000 / 1024 = 2343.75 Hz wide, or 33.70 dB, so -80 - 33.70 = -113.70 dBFS per
    // Hz. A 12.5 kHz channel adds 40.97 dB, giving -72.73.
    EXPECT_NEAR(floor_.densityDBFS(), -113.70, 0.01);
    EXPECT_NEAR(floor_.floorDBFS(12'500), -72.73, 0.01);
}

TEST_F(BandFloorTest, WhiteNoiseDensity) {
    // The Hann window's +1.76 dB noise bandwidth less the median's -1.59 dB.
    for (double rate : {2'400'000.0, 250'000.0}) {
        constexpr double powerDBFS = -30;
        BandFloor band;
        double sum = 0;
        for (int k = 0; k < 100; ++k) {
            std::vector<float> block = complexNoise(1024, powerDBFS, 100 + k);
            band.observe(view(block),
                         SampleTime{kFloorCapture, static_cast<std::uint64_t>(k) * 1'000'000'000ull},
                         static_cast<std::uint64_t>(rate));
            sum += band.densityDBFS();
        }
        // At 2.4 MS/s this expects -30 - 63.80 + 0.17 = -93.63; averaging 100 independently seeded
        // blocks keeps the scatter of single medians within the tolerance.
        EXPECT_NEAR(sum / 100, powerDBFS - 10 * std::log10(rate) + 0.17, 0.1) << rate;
    }
}

} // namespace
} // namespace corvane::engine
