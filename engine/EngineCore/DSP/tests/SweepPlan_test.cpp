/*
 * Checks how SweepPlan::plan turns a frequency span, a sample rate and a radio's tuning ranges
 * into ordered tuning steps. Each step has one window below and one above its centre; in the
 * expected numbers both run from 0.05 to 0.45 of the rate away from it, leaving a guard gap around
 * the centre. The cases cover the spacing of centres, clipping and clamping at the radio's limits,
 * and inputs that give no plan. The others count what the windows see through looks() and
 * analysedHz(), before and after openCentres() closes the gap.
 */
#include "EngineCore/DSP/Spectrum/SweepPlan.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::engine {
namespace {

// At kRadioRate a window reaches 0.45 x 2.4 MHz = 1.08 MHz past its centre, so this range can
// serve 22.92 to 1767.08 MHz.
const std::vector<FrequencyRange> kRTL = {{24'000'000, 1'766'000'000}};
constexpr std::uint64_t kRadioRate = 2'400'000;

TEST(SweepPlanTest, WorkedExample) {
    const auto plan = SweepPlan::plan(100'000'000, 105'000'000, kRadioRate, kRTL);
    ASSERT_TRUE(plan);
    std::vector<std::uint64_t> centres;
    for (const auto& step : plan->steps)
        centres.push_back(step.centerHz);
    // The first centre is 100 MHz - 0.05 x rate = 99.88 MHz, so its upper window starts exactly at
    // the span's start. The second is 100 MHz + 0.45 x rate = 101.08 MHz, and later ones follow
    // 0.96 MHz apart. 105.12 MHz mirrors the first: its lower window ends exactly at 105 MHz.
    EXPECT_EQ(centres, (std::vector<std::uint64_t>{99'880'000, 101'080'000, 102'040'000, 103'000'000,
                                                   103'960'000, 104'920'000, 105'120'000, 105'880'000}));
    EXPECT_EQ(plan->steps[0].low, (SweepPlan::Window{98'800'000, 99'760'000}));
    EXPECT_EQ(plan->steps[0].high, (SweepPlan::Window{100'000'000, 100'960'000}));
    EXPECT_EQ(plan->steps[1].low, (SweepPlan::Window{100'000'000, 100'960'000}));
    EXPECT_EQ(plan->steps[1].high, (SweepPlan::Window{101'200'000, 102'160'000}));
    EXPECT_EQ(plan->covered, (SweepPlan::Window{100'000'000, 105'000'000}));
    EXPECT_FALSE(plan->clipped);
    EXPECT_EQ(plan->sampleRateHz, kRadioRate);
    EXPECT_EQ(plan->analysedHz(), 5'000'000u);
    // Step 0 sees this frequency in its upper window and step 1 in its lower one; step 2's lower
    // window starts only at 100.96 MHz.
    EXPECT_EQ(plan->looks(100'500'000), 2);
}

TEST(SweepPlanTest, ClippedAtTheRadiosLowestFrequency) {
    const auto plan = SweepPlan::plan(10'000'000, 30'000'000, kRadioRate, kRTL);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->clipped);
    EXPECT_EQ(plan->covered.lowHz, 22'920'000u);
    EXPECT_EQ(plan->steps.front().centerHz, 24'000'000u);
    ASSERT_GE(plan->steps.size(), 2u);
    // Centres wanted below 24 MHz all clamp to 24 MHz, so they have to merge into one step instead
    // of repeating it.
    EXPECT_GT(plan->steps[1].centerHz, 24'000'000u) << "one step only at the radio's lowest frequency";
    for (std::size_t i = 1; i < plan->steps.size(); ++i)
        EXPECT_LT(plan->steps[i - 1].centerHz, plan->steps[i].centerHz);
}

TEST(SweepPlanTest, NoPlan) {
    struct Case {
        const char* what;
        std::uint64_t minHz, maxHz, rate;
        std::vector<FrequencyRange> ranges;
    };
    // The last two spans lie just beyond the radio's reach: 1800 MHz is above 1767.08 MHz, and 22
    // MHz is below 22.92 MHz.
    const std::vector<Case> cases = {
        {"empty span", 100'000'000, 100'000'000, kRadioRate, kRTL},
        {"inverted span", 101'000'000, 100'000'000, kRadioRate, kRTL},
        {"rate 0", 100'000'000, 105'000'000, 0, kRTL},
        {"no ranges", 100'000'000, 105'000'000, kRadioRate, {}},
        {"ranges ending at 0", 100'000'000, 105'000'000, kRadioRate, {{0, 0}}},
        {"ranges below the span", 100'000'000, 105'000'000, kRadioRate, {{10'000'000, 50'000'000}}},
        {"inverted range", 100'000'000, 105'000'000, kRadioRate, {{900'000'000, 800'000'000}}},
        {"span above highest + edge", 1'800'000'000, 1'900'000'000, kRadioRate, kRTL},
        {"span below lowest - edge", 10'000'000, 22'000'000, kRadioRate, kRTL},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(SweepPlan::plan(c.minHz, c.maxHz, c.rate, c.ranges)) << c.what;
}

TEST(SweepPlanTest, NarrowSpansTakeTwoSteps) {
    // 0.4 x rate = 960 kHz: only the two edge candidates.
    const auto plan = SweepPlan::plan(100'000'000, 100'960'000, kRadioRate, kRTL);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->steps.size(), 2u);
    EXPECT_EQ(plan->steps[0].centerHz, 99'880'000u);
    EXPECT_EQ(plan->steps[1].centerHz, 101'080'000u);
    // The upper window of the first step and the lower window of the second are both 100 to 100.96
    // MHz. analysedHz counts that overlap once, not as 1.92 MHz.
    EXPECT_EQ(plan->analysedHz(), 960'000u);

    // Clamping merges both onto the radio's only frequency.
    const auto single = SweepPlan::plan(100'000'000, 100'500'000, kRadioRate, {{100'250'000, 100'250'000}});
    ASSERT_TRUE(single);
    EXPECT_EQ(single->steps.size(), 1u);
    EXPECT_EQ(single->steps[0].centerHz, 100'250'000u);
}

TEST(SweepPlanTest, ClippingToleratesOneHertz) {
    // The reach ends at 22'920'000 Hz: a span starting 1 Hz below it is still unclipped, one
    // starting 2 Hz below is not.
    const auto plan = SweepPlan::plan(22'919'999, 23'500'000, kRadioRate, kRTL);
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->clipped);
    const auto clipped = SweepPlan::plan(22'919'998, 23'500'000, kRadioRate, kRTL);
    ASSERT_TRUE(clipped);
    EXPECT_TRUE(clipped->clipped);
}

TEST(SweepPlanTest, NegativeBoundsBecomeZero) {
    // The guard is 50 kHz here, so the first centre would be 1 - 50'000 Hz. Frequencies are
    // unsigned, so such a value has to stop at 0 and not wrap to a huge one.
    const auto plan = SweepPlan::plan(1, 400'000, 1'000'000, {{0, 2'000'000}});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->steps[0].centerHz, 0u);
    EXPECT_EQ(plan->steps[0].low, (SweepPlan::Window{0, 0}));
    EXPECT_EQ(plan->steps[0].high, (SweepPlan::Window{50'000, 450'000}));
}

TEST(SweepPlanTest, WindowsAndLooks) {
    const SweepPlan::Window w{100, 200};
    EXPECT_TRUE(w.contains(100));
    EXPECT_TRUE(w.contains(199));
    EXPECT_FALSE(w.contains(200));
    EXPECT_EQ(w.clamped({150, 300}), (SweepPlan::Window{150, 200}));
    EXPECT_EQ(w.clamped({300, 400}), (SweepPlan::Window{300, 200})) << "inverted when apart";

    const auto plan = SweepPlan::plan(100'000'000, 105'000'000, kRadioRate, kRTL);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->looks(100'000'000), 2) << "a window's lowHz counts";
    EXPECT_EQ(plan->looks(99'760'000), 0) << "a window's highHz does not";
    EXPECT_EQ(plan->looks(1'000'000'000), 0);

    SweepPlan outside = *plan;
    // The windows stay near 100 MHz, so clamping each to this range gives an inverted window,
    // which has to add nothing to the sum.
    outside.covered = {2'000'000'000, 2'100'000'000};
    EXPECT_EQ(outside.analysedHz(), 0u);
}

TEST(SweepPlanTest, OpenCentresAnalyseTheBandAroundEachCentre) {
    struct Case {
        const char* what;
        std::uint64_t minHz, maxHz, rate;
        std::vector<FrequencyRange> ranges;
        std::uint64_t inGuardHz; // within the guard of a step's centre
        std::uint64_t guardedHz, openHz; // analysedHz before and after
    };
    // At 960 kS/s the guard is 48 kHz each side, so a centre at 446.1 MHz leaves 446.052 to
    // 446.148 MHz unseen. The 400 kHz span therefore loses 96 kHz and starts at 304 kHz.
    const std::vector<Case> cases = {
        {"a recording that plays only at its centre", 445'900'000, 446'300'000, 960'000,
         {{446'100'000, 446'100'000}}, 446'062'500, 304'000, 400'000},
        {"the centre itself", 445'900'000, 446'300'000, 960'000, {{446'100'000, 446'100'000}}, 446'100'000,
         304'000, 400'000},
        {"a span wholly in the guard", 446'080'000, 446'120'000, 960'000, {{446'100'000, 446'100'000}},
         446'090'000, 0, 40'000},
        {"two steps of a tuner", 100'000'000, 100'960'000, kRadioRate, kRTL, 99'900'000, 960'000, 960'000},
    };
    for (const Case& c : cases) {
        auto plan = SweepPlan::plan(c.minHz, c.maxHz, c.rate, c.ranges);
        ASSERT_TRUE(plan) << c.what;
        EXPECT_EQ(plan->analysedHz(), c.guardedHz) << c.what;
        const auto before = plan->looks(c.inGuardHz);
        const auto steps = plan->steps;
        plan->openCentres();
        EXPECT_EQ(plan->analysedHz(), c.openHz) << c.what;
        // Exactly one more look, even at the centre itself: windows exclude their highHz, so the
        // centre belongs to the upper window alone.
        EXPECT_EQ(plan->looks(c.inGuardHz), before + 1) << c.what;
        ASSERT_EQ(plan->steps.size(), steps.size()) << c.what;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const auto& step = plan->steps[i];
            EXPECT_EQ(step.centerHz, steps[i].centerHz) << c.what;
            EXPECT_EQ(step.low, (SweepPlan::Window{steps[i].low.lowHz, step.centerHz})) << c.what;
            EXPECT_EQ(step.high, (SweepPlan::Window{step.centerHz, steps[i].high.highHz})) << c.what;
        }
    }
}

} // namespace
} // namespace corvane::engine
