/*
 * Checks how a level meter gathers blocks into readings. observe() adds clipped counts and sample
 * counts and keeps the highest peak until the span reaches a quarter of the sample rate, then
 * publishes a reading under the next generation number; read() returns the latest one, or nothing
 * before the first.
 */
#include "EngineCore/DSP/Levels/CaptureLevelMeter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::engine {
namespace {

TEST(CaptureLevelMeter, NothingIsPublishedBeforeAQuarterSecond) {
    CaptureLevelMeter meter;
    EXPECT_FALSE(meter.read().has_value());
    // The arguments are clipped samples, peak, block length, end index and rate. Two blocks give
    // 200000 samples, short of 2400000 / 4 = 600000.
    meter.observe(3, 0.5f, 100000, 100000, 2400000);
    meter.observe(0, 0.2f, 100000, 200000, 2400000);
    EXPECT_FALSE(meter.read().has_value());
}

TEST(CaptureLevelMeter, AReadingCoversWholeBlocksAndTheNextStartsAfresh) {
    CaptureLevelMeter meter;
    uint64_t end = 0;
    for (int block = 0; block < 36; ++block) { // 36 × 16384 = 589824 < 600000
        end += 16384;
        meter.observe(block == 3 ? 2 : 0, block == 5 ? 0.9f : 0.1f, 16384, end, 2400000);
    }
    EXPECT_FALSE(meter.read().has_value());
    end += 16384;
    meter.observe(1, 0.3f, 16384, end, 2400000); // pushes the span past 600000: all of it is published
    auto first = meter.read();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->generation, 1u);
    // Clipped samples add up (2 + 1 = 3), while the peak is the highest of the blocks. The span is
    // 37 × 16384 = 606208, as a block is never split.
    EXPECT_EQ(first->reading, (CaptureLevelReading{end, 3, 37 * 16384, 0.9f}));

    end += 600000;
    // Exactly 600000 samples are enough. The 6208 beyond the first threshold are not carried over,
    // nor are the earlier clips and peak.
    meter.observe(0, 0.25f, 600000, end, 2400000);
    const auto second = meter.read();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->generation, 2u);
    EXPECT_EQ(second->reading, (CaptureLevelReading{end, 0, 600000, 0.25f}));
}

TEST(CaptureLevelMeter, TinyRatesPublishEveryNonEmptyBlock) {
    // rate / 4 is 0 in integers for these rates, so the threshold alone would let an empty block
    // publish; the first call shows that it does not.
    for (uint64_t rate : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(rate);
        CaptureLevelMeter meter;
        meter.observe(0, 0.0f, 0, 0, rate);
        EXPECT_FALSE(meter.read().has_value());
        meter.observe(1, 1.0f, 1, 1, rate);
        meter.observe(0, 0.5f, 2, 3, rate);
        const auto latest = meter.read();
        ASSERT_TRUE(latest.has_value());
        EXPECT_EQ(latest->generation, 2u);
        EXPECT_EQ(latest->reading, (CaptureLevelReading{3, 0, 2, 0.5f}));
    }
    // Rate 4 needs one sample per reading (4 / 4), rate 8 two.
    CaptureLevelMeter meter;
    meter.observe(0, 0.1f, 1, 1, 8);
    EXPECT_FALSE(meter.read().has_value());
    meter.observe(0, 0.1f, 1, 2, 8);
    EXPECT_TRUE(meter.read().has_value());
}

// Without the reset the last reading would hold 15 samples, 10 clipped and a peak of 0.99.
// Generations go on from 1 to 2, so a reader comparing them still notices the new reading.
TEST(CaptureLevelMeter, ResetStartsAFreshSpanAndKeepsTheLastReading) {
    CaptureLevelMeter meter;
    meter.observe(5, 0.7f, 10, 10, 40); // 10 ≥ 40 / 4: published
    meter.observe(9, 0.99f, 5, 15, 40); // accumulated, not yet due
    meter.reset();
    const auto kept = meter.read();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->generation, 1u);
    EXPECT_EQ(kept->reading, (CaptureLevelReading{10, 5, 10, 0.7f}));
    meter.observe(1, 0.2f, 10, 25, 40); // the 5 samples before the reset are gone
    const auto next = meter.read();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->generation, 2u);
    EXPECT_EQ(next->reading, (CaptureLevelReading{25, 1, 10, 0.2f}));
}

TEST(CaptureLevelReading, PeakInDBFS) {
    // Silence reads as minus infinity, not NaN; half scale is 20·log10(0.5) = -6.0206 dB.
    EXPECT_EQ((CaptureLevelReading{0, 0, 0, 0.0f}).peakDBFS(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ((CaptureLevelReading{0, 0, 0, 1.0f}).peakDBFS(), 0.0);
    EXPECT_NEAR((CaptureLevelReading{0, 0, 0, 0.5f}).peakDBFS(), -6.0206, 1e-4);
}

} // namespace
} // namespace corvane::engine
