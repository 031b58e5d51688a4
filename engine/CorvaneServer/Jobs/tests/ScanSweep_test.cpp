// The sweep's arithmetic, its row collector, and sweeps over a lease whose rows the test writes.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CorvaneServer/Jobs/RowCollector.hpp"
#include "CorvaneServer/Jobs/ScanRunner.hpp"
#include "EngineCore/Logging.hpp"
#include "LeaseTestSupport.hpp"

namespace corvane::server::testing {
namespace {

using engine::SweepPlan;
namespace SR = ScanRunner;

constexpr std::uint64_t sweepRate = 2'400'000;

// ---- The collector ----

TEST(RowCollectorTest, AFullRingKeepsTheNewestRowsOldestFirst) {
    // Eight slots take ten writes, so samples 0 and 1 are overwritten and the drained rows start
    // at sample 2, which is why row k is expected to carry k + 2 and 102 + k.
    RowCollector collector(4, 8);
    const std::vector<float> row = {1, 2, 3, 4};
    for (std::uint64_t i = 0; i < 10; ++i)
        collector.write(row, engine::SampleTime{engine::CaptureID(), i}, 100 + i, 2400, 1);
    const auto rows = collector.drain();
    ASSERT_EQ(rows.size(), 8u);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].time.sampleIndex, k + 2);
        EXPECT_EQ(rows[k].centerHz, 102 + k);
    }
    // A drain takes the rows out, so a second one with no write in between finds nothing.
    EXPECT_TRUE(collector.drain().empty());
}

TEST(RowCollectorTest, EachRowHandsOutOnlyTheValuesItBrought) {
    // With two slots and four writes only the last two rows survive, and each reuses a slot that
    // held a longer row. A slot must therefore remember how many values its latest row brought, or
    // the 2 3 4 left behind the 5 would come out with it.
    RowCollector collector(4, 2);
    const engine::SampleTime at{engine::CaptureID(), 1};
    collector.write(std::vector<float>{1, 2, 3, 4}, at, 0, 0, 1);
    collector.write(std::vector<float>{7, 8, 9, 10, 11, 12}, at, 0, 0, 1);
    collector.write(std::vector<float>{5}, at, 0, 0, 1); // lands in the first slot, over 1 2 3 4
    collector.write(std::vector<float>{}, at, 0, 0, 1);
    const auto rows = collector.drain();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].db, std::vector<float>{5});
    EXPECT_EQ(rows[0].bins, 1);
    // A row without values still counts as a row: it takes a slot and is drained with zero bins.
    EXPECT_TRUE(rows[1].db.empty());
    EXPECT_EQ(rows[1].bins, 0);
}

// ---- Arithmetic ----

TEST(SweepArithmetic, RowRatesAndRowsPerStep) {
    EXPECT_NEAR(SR::rowsPerSecond(2'400'000), 9.155, 0.001);
    // The line above works out to about 262'000 samples a row, which at 100 kS/s would give about
    // 0.38 rows a second, so an exact 0.5 shows the lower limit on the rate.
    EXPECT_EQ(SR::rowsPerSecond(100'000), 0.5);
    // Each case is dwell in ms, granted rows a second and expected rows. 250 ms at 10 gives 2.5,
    // cut to 2. Dwells of 0 and 20 ms give the same 5 rows at 100 a second as 50 ms does, so 50 ms
    // is the shortest dwell counted. A rate of zero still asks for two rows.
    const std::vector<std::tuple<std::uint32_t, double, std::int64_t>> cases = {
        {250, 10, 2}, {1000, 10, 10}, {0, 100, 5}, {20, 100, 5}, {50, 100, 5}, {250, 0.0, 2},
    };
    for (const auto& [dwell, granted, expected] : cases)
        EXPECT_EQ(SR::rowsPerStep(dwell, granted), expected) << dwell << " ms at " << granted;
}

TEST(SweepArithmetic, AcceptFromAddsSettleAndOneRowPeriod) {
    // 266'666 is 2'400'000 / 9, so the 9.155 rows a second count as a whole 9 when the row period
    // is worked out.
    EXPECT_EQ(SR::acceptFrom(1'000, 12'000, 2'400'000, 9.155), 1'000u + 12'000u + 266'666u);
    // A rate below one row a second counts as one, so the wait here is one second of samples and
    // not the five that 0.2 would give.
    EXPECT_EQ(SR::acceptFrom(0, 0, 2'400'000, 0.2), 2'400'000u);
}

TEST(SweepArithmetic, TheStepDeadlineLeavesRoomForTheRowsAtLowRates) {
    using std::chrono::nanoseconds;
    // 2.4 MS/s: the plain allowance, 1 s + 2 x (5 ms + 250 ms).
    const double fast = SR::rowsPerSecond(2'400'000);
    // The bound checked for the slow rate below would come to (2 + 2) x 109 ms + 1 s, about 1.44
    // s, which is less than the plain 1.51 s, so the plain allowance decides.
    EXPECT_EQ(SR::stepDeadline(12'000, 2'400'000, 250, SR::rowsPerStep(250, fast), fast),
              nanoseconds(1'510'000'000));
    // 250 kS/s: a row every 1.05 s; two rows and the margin need longer than the plain allowance.
    const double slow = SR::rowsPerSecond(250'000);
    const std::int64_t rows = SR::rowsPerStep(250, slow);
    // 1'250 samples at 250 kS/s are again 5 ms of settling, so the plain allowance would be the
    // same 1.51 s as above and only the slow rows can lengthen the deadline.
    const auto deadline = SR::stepDeadline(1'250, 250'000, 250, rows, slow);
    EXPECT_GT(deadline, nanoseconds(1'510'000'000));
    // With two rows wanted this is (2 + 2) x 1.05 s + 1 s, about 5.2 s.
    EXPECT_GE(deadline.count(), (rows + 2) * SR::rowPeriodNs(slow) + 1'000'000'000);
}

// Only frequency, width and SNR vary between the hits of these tests; SNR is what decides which of
// two sightings is the stronger.
engine::SpectrumDetect::Hit spectrumHitAt(std::uint64_t hz, std::uint32_t bw, double snr = 10) {
    return {hz, bw, snr, -60, 0};
}

TEST(SweepArithmetic, GroupingWithinAStepUsesTheKnownHitsBandwidth) {
    const engine::SampleTime row1{engine::CaptureID(), 100};
    std::vector<ScanHit> hits;
    SR::track(hits, spectrumHitAt(100'000'000, 8'000), row1);
    // The second sighting lies 4'000 Hz away, exactly half of the known hit's 8'000, and that edge
    // still belongs to the hit.
    SR::track(hits, spectrumHitAt(100'004'000, 8'000), row1);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].looks, 1u); // one row, one look

    std::vector<ScanHit> wide;
    SR::track(wide, spectrumHitAt(100'000'000, 12'500), row1);
    // Half of the known hit's 12'500 Hz is 6'250, so this sighting sits on that edge and the next
    // one 1 Hz past it.
    SR::track(wide, spectrumHitAt(100'006'250, 8'000), row1);
    SR::track(wide, spectrumHitAt(100'006'251, 8'000), row1);
    EXPECT_EQ(wide.size(), 2u);

    const engine::SampleTime row2{engine::CaptureID(), 200};
    // A later row adds a look and moves lastSeen, while firstSeen stays at the first row. Its SNR
    // of 20 beats 10, so the hit also takes over its centre.
    SR::track(hits, spectrumHitAt(100'001'000, 9'000, 20), row2);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].looks, 2u);
    EXPECT_EQ(hits[0].firstSeen.sampleIndex, 100u);
    EXPECT_EQ(hits[0].lastSeen.sampleIndex, 200u);
    EXPECT_EQ(hits[0].centerHz, 100'001'000u); // the stronger sighting
}

TEST(SweepArithmetic, MergingAcrossStepsUsesTheNarrowerBandwidth) {
    auto hit = [](std::uint64_t hz, std::uint32_t bw, std::uint64_t first, std::uint64_t last) {
        return ScanHit{hz, bw, 10, -60, 2, 0, {engine::CaptureID(), first}, {engine::CaptureID(), last}};
    };
    std::vector<ScanHit> apart = {hit(100'000'000, 25'000, 10, 20)};
    // The centres are 9'000 Hz apart. Half the wider band, 12'500, would join them, but half the
    // narrower one is 6'000, so they stay two hits.
    SR::merge(hit(100'009'000, 12'000, 5, 30), apart);
    EXPECT_EQ(apart.size(), 2u);

    std::vector<ScanHit> joined = {hit(100'000'000, 1'000, 10, 20)};
    // Half of 1'000 Hz is only 500, yet hits 5'000 Hz apart join, so very narrow hits are given a
    // minimum reach. The looks add up, 2 + 2, and the times widen to the earliest first and the
    // latest last, whichever hit brought them.
    SR::merge(hit(100'005'000, 1'000, 5, 30), joined);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].looks, 4u);
    EXPECT_EQ(joined[0].firstSeen.sampleIndex, 5u);
    EXPECT_EQ(joined[0].lastSeen.sampleIndex, 30u);
}

TEST(SweepArithmetic, UnionSortsJoinsAndDropsEmptyWindows) {
    // The first two windows overlap and the third only touches at 30, yet all three become 10 to
    // 40. The window 5 to 5 has no width and leaves no trace, although it would sort first.
    const std::vector<SweepPlan::Window> in = {{10, 20}, {15, 30}, {30, 40}, {50, 60}, {5, 5}};
    EXPECT_EQ(SR::unite(in), (std::vector<SweepPlan::Window>{{10, 40}, {50, 60}}));
}

// ---- Sweeps ----

// Plans on a tuner, or with `centreOnly` on a radio that tunes one centre, as a file radio does.
SweepPlan planOf(std::uint64_t minHz, std::uint64_t maxHz, std::size_t steps,
                 std::optional<std::uint64_t> centreOnly = std::nullopt) {
    const std::vector<engine::FrequencyRange> ranges =
        centreOnly ? std::vector<engine::FrequencyRange>{{*centreOnly, *centreOnly}}
                   : std::vector<engine::FrequencyRange>{{24'000'000, 1'766'000'000}};
    auto plan = SweepPlan::plan(minHz, maxHz, sweepRate, ranges);
    EXPECT_TRUE(plan);
    // The tests pick retunes and steps by number, so a plan with another number of steps is
    // reported here, before its effects on the sweep.
    EXPECT_EQ(plan->steps.size(), steps);
    return *plan;
}

// A lease that, at each retune, writes `rows` believable rows at the new centre with the given
// carriers (chosen per retune).
struct SweepFixture : ::testing::Test {
    HandLease lease{sweepRate};
    // Sample index from which the latest retune's rows are counted. It grows with each retune, so
    // the rows of one step come after those of the step before.
    std::uint64_t base = 0;
    void feed(std::int64_t rows,
              std::function<std::vector<std::pair<std::uint64_t, float>>(int, std::int64_t)> carriers) {
        // The hook runs during the sweep, long after feed has returned, so it holds its own copies
        // of `rows` and `carriers`. Locals that a test's carrier function refers to must still
        // live until run returns.
        lease.onRetune = [this, rows, carriers](std::uint64_t centre, int retune) {
            base += 10'000'000;
            // The extra 1'000'000 samples put the rows past the settling time and the one row
            // period a step waits out, which is 240'000 samples at 10 rows a second.
            for (std::int64_t k = 0; k < rows; ++k)
                lease.ladder().write(bandRow(1024, centre, sweepRate, carriers(retune, k)),
                                     base + 1'000'000 + k * 1000, centre, sweepRate);
        };
    }
    std::vector<SR::Progress> progress;
    std::vector<ScanHit> published;
    // Reports are appended to the two vectors above in the order the sweep makes them. The default
    // stop token has no source, so such a sweep is never cancelled.
    SR::Result run(const SweepPlan& plan, std::uint32_t dwellMs = 250, std::stop_token stop = {}) {
        return SR::sweep(
            lease, plan, dwellMs, [&](const SR::Progress& p) { progress.push_back(p); },
            [&](const ScanHit& h) { published.push_back(h); }, stop);
    }
};

TEST_F(SweepFixture, AStepWithoutRowsIsLeftOutAndLogged) {
    const auto plan = planOf(144'000'000, 145'500'000, 4);
    lease.onRetune = [this](std::uint64_t centre, int retune) {
        // Retunes count from 1, so this leaves the second step, plan.steps[1], without rows until
        // its deadline.
        if (retune == 2)
            return;
        base += 10'000'000;
        for (int k = 0; k < 2; ++k)
            lease.ladder().write(bandRow(1024, centre, sweepRate, {}), base + 1'000'000 + k * 1000, centre,
                                 sweepRate);
    };
    // 100 ms at 10 rows a second is one row, raised to the minimum of two, which is just what the
    // hook writes.
    lease.ladder().grantRate = 10.0;
    engine::ScopedLogCapture logs(spdlog::level::warn);
    const auto result = run(plan, 100);
    EXPECT_EQ(result.stepsDone, 3);
    EXPECT_EQ(result.steps, 4);
    EXPECT_FALSE(result.complete());
    EXPECT_EQ(result.floors.size(), 3u);
    EXPECT_EQ(logs.count("scan step 2/4 at " + std::to_string(plan.steps[1].centerHz) +
                         " Hz saw no rows it could believe"),
              1u);
    // The silent step still reports progress, although it adds neither a floor nor a finished
    // step.
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress[1].step, 2);
    EXPECT_EQ(lease.ladder().cancels.load(), 1);
}

TEST_F(SweepFixture, ARetuneErrorInTheFirstStepEndsWithNothing) {
    const auto plan = planOf(144'000'000, 145'500'000, 4);
    lease.onRetune = [](std::uint64_t hz, int) { throw engine::EngineError::freqOutOfRange(hz, "radio"); };
    const auto result = run(plan);
    // The error thrown by the retune does not leave the sweep; it comes back in the result, and
    // the ladder is still cancelled once.
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->code(), "FREQ_OUT_OF_RANGE");
    EXPECT_TRUE(result.hits.empty());
    EXPECT_TRUE(result.floors.empty());
    EXPECT_EQ(result.stepsDone, 0);
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(lease.ladder().cancels.load(), 1);
}

TEST_F(SweepFixture, AHitSeenInThreeOfFiveRowsHasLooksThreeOfFive) {
    const auto plan = planOf(144'200'000, 145'900'000, 1, 145'000'000);
    // The carrier is placed inside the step's upper window, so it falls in the part of the band
    // that this step answers for.
    const std::uint64_t carrier = plan.steps[0].high.lowHz + 200'000;
    lease.ladder().grantRate = 10.0;
    feed(5, [&](int, std::int64_t k) {
        return k < 3 ? std::vector<std::pair<std::uint64_t, float>>{{carrier, 30}}
                     : std::vector<std::pair<std::uint64_t, float>>{};
    });
    const auto result = run(plan, 500);
    EXPECT_TRUE(result.complete());
    ASSERT_EQ(result.hits.size(), 1u);
    // 1024 bins over 2.4 MHz are about 2'344 Hz each, so the centre may be off by roughly one bin.
    EXPECT_NEAR(static_cast<double>(result.hits[0].centerHz), static_cast<double>(carrier), 2'400.0);
    EXPECT_EQ(result.hits[0].looks, 3u);
    EXPECT_EQ(result.hits[0].looksPossible, 5u);
    // Three sightings make one hit, and it is published once.
    ASSERT_EQ(published.size(), 1u);
    ASSERT_EQ(result.floors.size(), 1u);
    EXPECT_NEAR(result.floors[0].floorDBFS, -60.0, 1.0);
    EXPECT_EQ(result.floors[0].minHz, plan.steps[0].low.lowHz);
    EXPECT_EQ(result.floors[0].maxHz, plan.steps[0].high.highHz);
    ASSERT_FALSE(result.covered.empty());
}

TEST_F(SweepFixture, ABatchOfMoreRowsThanTheStepNeedsFeedsDetectionOnlyItsOwn) {
    const auto plan = planOf(144'200'000, 145'900'000, 1, 145'000'000);
    const std::uint64_t carrier = plan.steps[0].high.lowHz + 200'000;
    lease.ladder().grantRate = 10.0;
    // Two rows a step; all five come in one batch, the carrier only in the last three.
    feed(5, [&](int, std::int64_t k) {
        // The step is full after rows 0 and 1, which are both empty, so a hit could only come from
        // rows beyond its count.
        return k >= 2 ? std::vector<std::pair<std::uint64_t, float>>{{carrier, 30}}
                      : std::vector<std::pair<std::uint64_t, float>>{};
    });
    const auto result = run(plan, 100);
    EXPECT_TRUE(result.complete());
    EXPECT_TRUE(result.hits.empty());
    EXPECT_TRUE(published.empty());
}

TEST_F(SweepFixture, RowsAtAnotherCentreOrBeforeTheSettlePointAreIgnored) {
    const auto plan = planOf(144'200'000, 145'900'000, 1, 145'000'000);
    lease.settle = 12'000;
    lease.ladder().grantRate = 10.0;
    lease.onRetune = [this](std::uint64_t centre, int) {
        // The first row that counts is at 12'000 + 240'000 = 252'000. The rows below are one
        // sample too early, at a centre 1 Hz off, and exactly on the limit, which is accepted.
        const std::uint64_t from = 12'000 + sweepRate / 10;
        lease.ladder().write(bandRow(1024, centre, sweepRate, {}), from - 1, centre, sweepRate);
        lease.ladder().write(bandRow(1024, centre, sweepRate, {}), from + 5, centre + 1, sweepRate);
        lease.ladder().write(bandRow(1024, centre, sweepRate, {}), from, centre, sweepRate);
    };
    const auto result = run(plan, 100);
    // One row was believable: the step timed out short of its two.
    EXPECT_EQ(result.stepsDone, 0);
    // The single accepted row is enough for a floor, even though the step is not counted as done.
    EXPECT_EQ(result.floors.size(), 1u);
    EXPECT_FALSE(result.complete());
}

TEST_F(SweepFixture, AGrantOfAnotherWidthNeverFeedsDetectionMoreThanItsBuffers) {
    const auto plan = planOf(144'200'000, 145'900'000, 1, 145'000'000);
    // The grant says 256 bins while feed writes rows built with 1'024, so the granted and the
    // written width differ by a factor of four.
    lease.ladder().grantBins = 256;
    feed(2, [](int, std::int64_t) { return std::vector<std::pair<std::uint64_t, float>>{}; });
    const auto result = run(plan);
    EXPECT_TRUE(result.complete());
}

TEST_F(SweepFixture, ACancelDuringAStepEndsItUncountedWithItsReports) {
    const auto plan = planOf(144'000'000, 145'500'000, 4);
    std::stop_source stop;
    lease.ladder().grantRate = 10.0;
    lease.onRetune = [&](std::uint64_t centre, int retune) {
        if (retune == 3) {
            // The stop arrives inside the third retune and no rows follow it, so the step can only
            // end through the stop or its deadline.
            stop.request_stop();
            return;
        }
        base += 10'000'000;
        for (int k = 0; k < 2; ++k)
            lease.ladder().write(bandRow(1024, centre, sweepRate, {}), base + 1'000'000 + k * 1000, centre,
                                 sweepRate);
    };
    const auto result = run(plan, 100, stop.get_token());
    // The third step reports progress without being counted, no fourth retune follows, and a
    // cancel is not recorded as a failure.
    EXPECT_EQ(result.stepsDone, 2);
    EXPECT_EQ(progress.size(), 3u);
    EXPECT_EQ(lease.retunes.load(), 3);
    EXPECT_FALSE(result.failure);
}

} // namespace
} // namespace corvane::server::testing
