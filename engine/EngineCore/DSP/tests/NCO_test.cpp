/*
 * Checks an oscillator that writes cosine and sine samples and carries its phase from one call to
 * the next. Each case builds its own oscillators from a sample rate, a frequency and a largest
 * block, then compares samples or the stored phase with exact values or with a second oscillator.
 * Order matters inside a case, since a fill moves the phase that the next fill starts from.
 */
#include "EngineCore/DSP/Mixers/NCO.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace corvane::engine {
namespace {

constexpr double kPi = std::numbers::pi;

struct Block {
    std::vector<float> cos, sin;
    explicit Block(int64_t n) : cos(static_cast<std::size_t>(n)), sin(static_cast<std::size_t>(n)) {}
};

Block fill(NCO& nco, int64_t n) {
    Block b(n);
    nco.fill(b.cos.data(), b.sin.data(), n);
    return b;
}

TEST(NCO, ZeroFrequencyIsConstantAndKeepsThePhase) {
    NCO nco(48000.0, 0.0, 512);
    const Block b = fill(nco, 300);
    for (int i = 0; i < 300; ++i) {
        ASSERT_NEAR(b.cos[i], 1.0f, 1e-7);
        ASSERT_NEAR(b.sin[i], 0.0f, 1e-7);
    }
    EXPECT_EQ(nco.phase(), 0.0);
}

TEST(NCO, QuarterRateStepsRoundTheCircle) {
    NCO nco(48000.0, 12000.0, 16);
    const Block b = fill(nco, 4);
    // 12000 / 48000 is a quarter turn a sample, so the angles are 0, π/2, π and 3π/2. The first
    // sample uses the phase as it was before the fill.
    const float expected[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(b.cos[i], expected[i][0], 1e-6) << i;
        EXPECT_NEAR(b.sin[i], expected[i][1], 1e-6) << i;
    }
}

TEST(NCO, NegativeFrequencyKeepsThePhaseInRange) {
    NCO nco(48000.0, -12000.0, 16);
    fill(nco, 1);
    // One step of -12000 / 48000 turns is -π/2, which has to be stored wrapped as 3π/2.
    EXPECT_NEAR(nco.phase(), 1.5 * kPi, 1e-12);
}

TEST(NCO, TwoFillsEqualOneFillAcrossChunks) {
    // 11.3 kHz steps 1.48 rad a sample: a float ramp would drift by 1e-3 rad within one chunk.
    for (double frequency : {1000.0, 11300.0, -7000.0}) {
        SCOPED_TRACE(frequency);
        NCO split(48000.0, frequency, 1024);
        NCO whole(48000.0, frequency, 1024);
        const Block a = fill(split, 100);
        const Block b = fill(split, 100);
        const Block c = fill(whole, 200);
        for (int i = 0; i < 200; ++i) {
            const float cosSplit = i < 100 ? a.cos[i] : b.cos[i - 100];
            const float sinSplit = i < 100 ? a.sin[i] : b.sin[i - 100];
            ASSERT_NEAR(cosSplit, c.cos[i], 1e-5) << i;
            ASSERT_NEAR(sinSplit, c.sin[i], 1e-5) << i;
        }
        EXPECT_NEAR(split.phase(), whole.phase(), 1e-9);
        // And against the exact phase, over more than two chunks.
        NCO longRun(48000.0, frequency, 1024);
        const Block d = fill(longRun, 600);
        for (int i = 0; i < 600; ++i) {
            // This angle is worked out afresh for each i, so it gathers no rounding that could
            // hide drift in the oscillator.
            const double phi = 2.0 * kPi * frequency / 48000.0 * i;
            ASSERT_NEAR(d.cos[i], std::cos(phi), 1e-5) << i;
            ASSERT_NEAR(d.sin[i], std::sin(phi), 1e-5) << i;
        }
    }
}

TEST(NCO, RetuneKeepsThePhaseAndResetClearsIt) {
    NCO nco(48000.0, 1000.0, 64);
    fill(nco, 37);
    const double before = nco.phase();
    nco.retune(-3000.0);
    EXPECT_EQ(nco.phase(), before);
    EXPECT_EQ(nco.frequencyHz(), -3000.0);
    const Block b = fill(nco, 1);
    EXPECT_NEAR(b.cos[0], std::cos(before), 1e-6);
    EXPECT_NEAR(b.sin[0], std::sin(before), 1e-6);

    nco.reset();
    EXPECT_EQ(nco.phase(), 0.0);
    EXPECT_EQ(nco.frequencyHz(), -3000.0);

    fill(nco, 5);
    const double phase = nco.phase();
    fill(nco, 0);
    EXPECT_EQ(nco.phase(), phase);
}

TEST(NCO, AdvanceMovesThePhaseAsFillDoes) {
    NCO filled(2400000.0, -125000.0, 20000);
    NCO advanced(2400000.0, -125000.0, 20000);
    fill(filled, 16384);
    advanced.advance(16384);
    // Exact equality: 16384 steps of -5/96 turn pass through about 853 turns, and both paths must
    // round alike to end on the same double.
    EXPECT_EQ(filled.phase(), advanced.phase());
}

TEST(NCODeathTest, OversizedFillStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    NCO nco(48000.0, 0.0, 8);
    std::vector<float> c(16), s(16);
    // 9 is just over the limit of 8 while the buffers hold 16, so the stop has to come from the
    // length check and not from an overrun.
    EXPECT_DEATH(nco.fill(c.data(), s.data(), 9), "maxBlock");
    EXPECT_DEATH(NCO(0.0, 0.0, 8), "rate");
}

} // namespace
} // namespace corvane::engine
