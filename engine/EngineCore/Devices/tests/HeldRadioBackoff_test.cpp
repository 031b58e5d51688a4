/*
 * Checks how long a radio held elsewhere is left alone before its next try. A table drives
 * repeated schedule() calls at several poll intervals, moving the tick to each retry point, and a
 * separate test shows that remove() resets one radio without touching another.
 */
#include "EngineCore/Devices/HeldRadioBackoff.hpp"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::engine {
namespace {

struct BackoffCase {
    std::int64_t pollIntervalMs;
    std::vector<std::int64_t> delaysMs;
    // Each wait is the delay divided by the interval, rounded up: at 25000 ms, 32000 ms gives 2
    // passes and 60000 ms gives 3, while 2000 ms still costs one full pass.
    std::vector<std::int64_t> waitsInPasses;
};

void PrintTo(const BackoffCase& c, std::ostream* out) {
    *out << "every " << c.pollIntervalMs << " ms";
}

class HeldRadioBackoffSteps : public ::testing::TestWithParam<BackoffCase> {};

TEST_P(HeldRadioBackoffSteps, DoubleUpToTheLimitAndCountInPasses) {
    const auto& c = GetParam();
    HeldRadioBackoff backoff(c.pollIntervalMs);
    DeviceID id;
    std::int64_t tick = 7;
    for (std::size_t i = 0; i < c.delaysMs.size(); ++i) {
        EXPECT_EQ(backoff.schedule(id, tick), c.delaysMs[i]) << "step " << i;
        auto step = backoff.step(id);
        ASSERT_TRUE(step.has_value());
        EXPECT_EQ(step->retryAtTick - tick, c.waitsInPasses[i]) << "step " << i;
        // The retry tick itself no longer counts as waiting, so a pass numbered retryAtTick may
        // try the radio.
        EXPECT_TRUE(backoff.waiting(id, step->retryAtTick - 1));
        EXPECT_FALSE(backoff.waiting(id, step->retryAtTick));
        tick = step->retryAtTick;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Intervals, HeldRadioBackoffSteps,
    ::testing::Values(
        BackoffCase{1000, {2000, 4000, 8000, 16000, 32000, 60000, 60000}, {2, 4, 8, 16, 32, 60, 60}},
        BackoffCase{25000, {2000, 4000, 8000, 16000, 32000, 60000, 60000}, {1, 1, 1, 1, 2, 3, 3}},
        BackoffCase{10, {2000, 4000}, {200, 400}}),
    [](const auto& info) { return "every" + std::to_string(info.param.pollIntervalMs) + "ms"; });

TEST(HeldRadioBackoff, RemovingARadioStartsItsNextHoldFromTheShortestDelay) {
    HeldRadioBackoff backoff(1000);
    DeviceID held, other;
    backoff.schedule(held, 1);
    backoff.schedule(held, 3);
    backoff.schedule(other, 1);
    backoff.remove(held);
    EXPECT_FALSE(backoff.step(held).has_value());
    EXPECT_FALSE(backoff.waiting(held, 0));
    EXPECT_EQ(backoff.schedule(held, 10), HeldRadioBackoff::minDelayMs);
    // Scheduled once at tick 1, 2000 ms is two passes of 1000 ms, hence tick 3.
    EXPECT_EQ(backoff.step(other), (HeldRadioBackoff::Step{3, 2000}));
}

} // namespace
} // namespace corvane::engine
