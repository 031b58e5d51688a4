/*
 * Checks a meter that turns a block of complex samples into a mean power in dB, and a gate that
 * opens and closes on a level. NaN carries meaning in both: the meter holds it until a block has
 * been measured, and the gate ignores it as a level but takes it as a threshold that is switched
 * off. The gate keeps its state between updates, so the steps of a case depend on their order.
 */
#include "EngineCore/DSP/Levels/PowerMeter.hpp"
#include "EngineCore/DSP/Levels/Squelch.hpp"
#include "EngineCore/SampleStorage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace corvane::engine {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(PowerMeter, MeasuresMeanPowerInDBFS) {
    SampleStorage block(1000, SampleFormat::cf32);
    auto* iq = static_cast<float*>(block.base());
    PowerMeter meter;
    EXPECT_TRUE(std::isnan(meter.powerDBFS));
    EXPECT_TRUE(std::isnan(meter.measure(block.view(0)))); // nothing measured yet

    // Silence reads as a finite -200, where the logarithm of zero would give minus infinity.
    EXPECT_EQ(meter.measure(block.view()), -200.0f); // zeros
    for (int k = 0; k < 1000; ++k) {
        iq[2 * k] = std::cos(0.1f * k);
        iq[2 * k + 1] = std::sin(0.1f * k);
    }
    EXPECT_NEAR(meter.measure(block.view()), 0.0f, 1e-4); // |x| = 1
    for (int k = 0; k < 2000; ++k) {
        // Even entries are real parts and odd ones imaginary parts, so every sample is 0.01 + 0i
        // and 10 * log10(1e-4) is -40.
        iq[k] = k % 2 == 0 ? 0.01f : 0.0f; // |x|² = 1e-4
    }
    EXPECT_NEAR(meter.measure(block.view()), -40.0f, 1e-4);
    EXPECT_NEAR(meter.measure(block.view(0)), -40.0f, 1e-4); // an empty block keeps the last level
    EXPECT_NEAR(meter.powerDBFS, -40.0f, 1e-4);
    meter.reset();
    EXPECT_TRUE(std::isnan(meter.powerDBFS));
}

TEST(Squelch, HysteresisTable) {
    struct Step {
        float level;
        bool changed, open;
    };
    struct Row {
        const char* name;
        bool startOpen;
        std::vector<Step> steps;
    };
    // Opening needs a level above -50 and closing one below -52; levels between, both ends
    // included, leave the state alone.
    const Row rows[] = {
        {"closed at the threshold stays closed", false, {{-50.0f, false, false}, {-49.9f, true, true}}},
        {"open inside the hysteresis stays open", true, {{-52.0f, false, true}, {-52.1f, true, false}}},
        {"a NaN level changes nothing",
         false,
         {{kNaN, false, false}, {-30.0f, true, true}, {kNaN, false, true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Squelch squelch(-50.0f);
        EXPECT_FALSE(squelch.isOpen());
        if (row.startOpen) {
            ASSERT_TRUE(squelch.update(-10.0f));
        }
        for (const Step& step : row.steps) {
            EXPECT_EQ(squelch.update(step.level), step.changed) << step.level;
            EXPECT_EQ(squelch.isOpen(), step.open) << step.level;
        }
    }
}

TEST(Squelch, ThresholdOffOpensOnce) {
    EXPECT_TRUE(Squelch(kNaN).isOpen());
    EXPECT_TRUE(Squelch().isOpen());
    Squelch squelch(-50.0f);
    squelch.thresholdDB = kNaN;
    EXPECT_TRUE(squelch.update(-120.0f));
    EXPECT_FALSE(squelch.update(-120.0f));
    EXPECT_TRUE(squelch.isOpen());

    // Values: equal field by field, with every "off" threshold equal.
    EXPECT_EQ(Squelch(kNaN), Squelch(-kNaN));
    EXPECT_NE(Squelch(-50.0f), Squelch(-40.0f));
    std::unordered_set<Squelch> set{Squelch(kNaN), Squelch(kNaN), Squelch(-50.0f)};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
} // namespace corvane::engine
