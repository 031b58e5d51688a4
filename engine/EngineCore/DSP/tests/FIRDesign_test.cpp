/*
 * Pins down the numbers that FIRDesign returns: tap counts for a rate and transition width, the
 * symmetry and gain of the low-pass taps, and the results at the limits of the arguments.
 */
#include "EngineCore/DSP/Filters/FIRDesign.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace corvane::engine {
namespace {

TEST(FIRDesign, TapCountTable) {
    struct Row {
        double rate, transition;
        int64_t maxTaps, expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {48000, 400, FIRDesign::maxTaps, 481},
        {2048000, 4096, FIRDesign::maxTaps, 1023},
        {48000, 0, FIRDesign::maxTaps, 1023},
        {48000, nan, FIRDesign::maxTaps, 1023},
        {0, 400, 77, 77},
        {48000, 1e9, FIRDesign::maxTaps, 3},
        {48000, 400, 101, 101},
        {51200, 700, FIRDesign::maxSelectivityTaps, 293},
        {51200, 125, FIRDesign::maxSelectivityTaps, 1639},
        {48000, 12000, FIRDesign::maxTaps, 17}, // exactly 16, made odd
    };
    // The rows fit 4 · rate / transition, raised to an odd count and held between 3 and the given
    // maximum: 4 · 48000 / 400 = 480 becomes 481, and 2000 is cut to 1023. A zero or NaN
    // transition, or a zero rate, gives the maximum itself.
    for (const Row& row : rows) {
        EXPECT_EQ(FIRDesign::tapCount(row.rate, row.transition, row.maxTaps), row.expected)
            << row.rate << " " << row.transition;
    }
}

TEST(FIRDesign, LowPassIsSymmetricWithUnityGain) {
    struct Design {
        double cutoff, rate;
        int64_t taps;
    };
    const Design designs[] = {{800, 48000, 481},  {11250, 2048000, 37}, {23040, 256000, 201},
                              {250, 51200, 1639}, {6000, 12000, 31},    {1000, 48000, 3}};
    for (const Design& d : designs) {
        SCOPED_TRACE(d.taps);
        const auto h = FIRDesign::lowPass(d.cutoff, d.rate, d.taps);
        ASSERT_EQ(static_cast<int64_t>(h.size()), d.taps);
        double sum = 0.0;
        for (std::size_t i = 0; i < h.size(); ++i) {
            // Symmetry is compared exactly, without a tolerance.
            EXPECT_EQ(h[i], h[h.size() - 1 - i]) << i;
            sum += h[i];
        }
        EXPECT_NEAR(sum, 1.0, 1e-6);
    }
}

TEST(FIRDesign, DegenerateDesigns) {
    // A single tap cannot shape anything: it is 1 for this cutoff inside the band and 0 for a
    // cutoff of zero or less.
    EXPECT_EQ(FIRDesign::lowPass(1000, 48000, 1), std::vector<float>{1.0f});
    EXPECT_EQ(FIRDesign::lowPass(0, 48000, 1), std::vector<float>{0.0f});
    EXPECT_EQ(FIRDesign::lowPass(-5, 48000, 1), std::vector<float>{0.0f});
    // At or beyond half the rate the design is that of exactly half the rate.
    EXPECT_EQ(FIRDesign::lowPass(24000, 48000, 31), FIRDesign::lowPass(30000, 48000, 31));
    // Ties the two entry points together: a transition of 400 at 48000 S/s has to lead to 481
    // taps.
    EXPECT_EQ(FIRDesign::lowPassWithTransition(800, 48000, 400), FIRDesign::lowPass(800, 48000, 481));
}

TEST(FIRDesignDeathTest, EvenTapCountIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An odd count gives the filter a middle tap, so 32 stops the process.
    EXPECT_DEATH(FIRDesign::lowPass(1000, 48000, 32), "odd");
}

} // namespace
} // namespace corvane::engine
