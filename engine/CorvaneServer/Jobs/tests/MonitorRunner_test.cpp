// The monitor's placement and deadline, and watches over a lease whose rows the test writes.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "CorvaneServer/Jobs/MonitorRunner.hpp"
#include "CorvaneServer/Jobs/ScanJobs.hpp"
#include "EngineCore/DSP/Spectrum/SpectrumDetect.hpp"
#include "EngineCore/Logging.hpp"
#include "LeaseTestSupport.hpp"

namespace corvane::server::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t rate = 2'400'000;

TEST(MonitorPlacement, TheBandSitsBetweenFiveAndFortyFivePercentAboveTheCentre) {
    struct Case {
        std::uint64_t minHz, maxHz;
        std::optional<std::uint64_t> centre;
    };
    // Each centre found is the band's lower edge less 10 % of the rate: 162,400,000 - 240,000 =
    // 162,160,000. A band 840 kHz wide therefore ends exactly at the 45 % limit, and 240,001 is
    // the lowest edge that still leaves a positive centre.
    const std::vector<Case> cases = {
        {162'400'000, 162'550'000, 162'160'000},
        {100'000'000, 101'000'000, std::nullopt}, // 1 MHz is more than 35 % of the rate
        {100'000, 150'000, std::nullopt},         // the centre would not be positive
        {240'001, 300'000, 1},
        {100'000'000, 100'840'000, 99'760'000}, // exactly 45 % at the top
    };
    for (const auto& c : cases)
        EXPECT_EQ(monitorCentre(c.minHz, c.maxHz, rate), c.centre) << c.minHz;
}

TEST(MonitorPlacement, TheCaptureKeepsItsCentreWhenTheBandLiesInItsUsablePart) {
    // At 2.4 MS/s the usable part reaches 1.08 MHz either side; a spike hides the 120 kHz about the centre.
    constexpr std::uint64_t c = 145'000'000;
    struct Case {
        const char* what;
        std::uint64_t minHz, maxHz, currentHz, rate;
        bool spike;
        std::optional<std::uint64_t> centre;
    };
    // A capture that must move gets the centre that monitorCentre would give, 10 % of the rate
    // below the band, as in 144,900,000 - 240,000 = 144,660,000. The pairs a hertz apart pin each
    // limit as inclusive. A current centre of 0 stands for a capture not tuned yet, and the last
    // two rows scale with their own rate: 10 % of 960,000 is 96,000.
    const std::vector<Case> cases = {
        {"across the centre, no spike", 144'900'000, 145'100'000, c, rate, false, c},
        {"across the centre, spike", 144'900'000, 145'100'000, c, rate, true, 144'660'000},
        {"just clear above the spike", 145'120'000, 145'400'000, c, rate, true, c},
        {"a hertz into the spike above", 145'119'999, 145'400'000, c, rate, true, 144'879'999},
        {"just clear below the spike", 144'600'000, 144'880'000, c, rate, true, c},
        {"a hertz into the spike below", 144'600'000, 144'880'001, c, rate, true, 144'360'000},
        {"the lowest edge", 143'920'000, 144'500'000, c, rate, false, c},
        {"a hertz past the lowest edge", 143'919'999, 144'500'000, c, rate, false, 143'679'999},
        {"the highest edge", 145'500'000, 146'080'000, c, rate, false, c},
        {"a hertz past the highest edge", 145'500'000, 146'080'001, c, rate, false, 145'260'000},
        {"wider than the view", 143'900'000, 146'100'000, c, rate, false, std::nullopt},
        {"no centre yet", 162'400'000, 162'550'000, 0, rate, false, 162'160'000},
        {"the demo recording", 446'000'000, 446'200'000, 446'100'000, 960'000, false, 446'100'000},
        {"the demo band on a tuner", 446'000'000, 446'200'000, 446'100'000, 960'000, true, 445'904'000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(monitorPlacement(c.minHz, c.maxHz, c.currentHz, c.rate, c.spike), c.centre) << c.what;
}

TEST(MonitorPlacement, OnlyAFileRadioHasNoSpikeOfItsOwn) {
    engine::DeviceDescriptor file, tuner;
    file.driver = "file";
    tuner.driver = "rtlsdr";
    EXPECT_FALSE(hasCentreSpike(file));
    EXPECT_TRUE(hasCentreSpike(tuner));
    // With no descriptor to judge by, a spike is assumed, so the band is kept clear of the centre.
    EXPECT_TRUE(hasCentreSpike(std::nullopt));
}

TEST(MonitorDeadline, NoneBelowOneAndNoneWhenTheClockCannotHoldIt) {
    const auto now = Clock::now();
    EXPECT_FALSE(MonitorRunner::deadline(now, 0));
    EXPECT_FALSE(MonitorRunner::deadline(now, -5));
    EXPECT_EQ(MonitorRunner::deadline(now, 1500), now + 1500ms);
    // The largest count of milliseconds overflows a clock that counts in 64-bit nanoseconds, so
    // the answer has to be no deadline and not a wrapped one in the past.
    EXPECT_FALSE(MonitorRunner::deadline(now, std::numeric_limits<std::int64_t>::max()));
}

TEST(MonitorFalseAlarms, AboutOneFalseCarrierInTenMinutes) {
    const double granted = 9.155;
    // 9.155 rows per second make 549 whole rows a minute, each of 1024 bins. Spreading 0.1 false
    // carriers a minute over those bins gives one in ten minutes.
    EXPECT_DOUBLE_EQ(MonitorRunner::watchPFalse(1024, granted), 0.1 / (1024.0 * 549.0));
}

// Runs a watch on the test's thread while a second thread plays the radio by writing rows into the
// lease's ladder. The centre is the one monitorCentre gives for this band at this rate.
struct MonitorFixture : ::testing::Test {
    static constexpr std::uint64_t centre = 162'160'000;
    const engine::FrequencyRange band{162'400'000, 162'550'000};
    HandLease lease{rate};
    std::vector<ScanHit> sightings;

    // A duration of 0 sets no deadline, so such a call needs a stop token that will be triggered;
    // the default token can never ask for a stop. Sightings add up over the calls made within one
    // test.
    MonitorRunner::Result watch(std::int64_t durationMs, std::stop_token stop = {}) {
        return MonitorRunner::run(
            lease, band, centre, 0, durationMs, [&](const ScanHit& hit) { sightings.push_back(hit); }, stop);
    }
    // Writes up to a ring's worth of rows at the monitor's centre once the watch has subscribed.
    void feedRows(const std::vector<std::vector<std::pair<std::uint64_t, float>>>& rows) {
        // The rows are captured by value because feedRows returns while the thread may still be
        // waiting for the subscription.
        feeder = std::jthread([this, rows] {
            lease.ladder().waitSubscribed();
            // Starts beyond the 266,666 samples of settle allowance, so that even the first row is
            // believed.
            std::uint64_t index = 1'000'000;
            for (const auto& carriers : rows) {
                lease.ladder().write(bandRow(1024, centre, rate, carriers), index, centre, rate);
                index += 100'000;
            }
        });
    }
    // Declared last so that it is destroyed, and thereby joined, first: the thread uses the lease
    // and must end before the lease does.
    std::jthread feeder;
};

TEST_F(MonitorFixture, ACarrierInFiveOfEightRowsEndsWithFiveOfEightLooks) {
    // At 2,343.75 Hz a bin, this carrier falls in bin 635 of the row, and bandRow raises bins 634
    // to 636 to -30 dB.
    const std::vector<std::pair<std::uint64_t, float>> on = {{162'450'000, 30}}, off = {};
    feedRows({on, off, on, on, off, on, off, on});
    const auto result = watch(600);
    ASSERT_EQ(result.hits.size(), 1u);
    EXPECT_EQ(result.hits[0].looks, 5u);
    EXPECT_EQ(result.hits[0].looksPossible, 8u);
    ASSERT_EQ(sightings.size(), 5u);
    // The carrier is in rows 1, 3, 4, 6 and 8. Each sighting reports the rows watched so far as
    // possible looks, so the empty rows raise that count without making a sighting.
    const std::vector<std::uint32_t> possible = {1, 3, 4, 6, 8};
    for (std::size_t k = 0; k < sightings.size(); ++k) {
        EXPECT_EQ(sightings[k].looks, k + 1);
        EXPECT_EQ(sightings[k].looksPossible, possible[k]);
    }
}

TEST_F(MonitorFixture, RowsAtAnotherCentreAndCarriersOutsideTheBandAreNotReported) {
    feeder = std::jthread([this] {
        lease.ladder().waitSubscribed();
        // This carrier lies inside the band, so the row's centre, one hertz off, is the sole
        // reason to reject it. The next row has the right centre and a carrier above the band's
        // upper edge. Both indexes are well past the settle allowance, so neither row is dropped
        // for being early.
        lease.ladder().write(bandRow(1024, centre + 1, rate, {{162'450'000, 30}}), 5'000'000, centre + 1,
                             rate);
        lease.ladder().write(bandRow(1024, centre, rate, {{162'700'000, 30}}), 5'100'000, centre, rate);
    });
    const auto result = watch(300);
    EXPECT_TRUE(result.hits.empty());
    EXPECT_TRUE(sightings.empty());
}

TEST_F(MonitorFixture, TheWatchEndsAtItsDeadline) {
    const auto started = Clock::now();
    watch(1500);
    const auto took = Clock::now() - started;
    EXPECT_GE(took, 1500ms);
    // Nothing else ends this watch: no stop comes and the lease never ends.
    EXPECT_LT(took, 30s);
    // The watch gives its subscription back exactly once when the deadline ends it.
    EXPECT_EQ(lease.ladder().cancels.load(), 1);
}

TEST_F(MonitorFixture, ZeroWatchesUntilCancelledAndACancelBeforeTheFirstCycleReturnsAtOnce) {
    std::stop_source stop;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto started = Clock::now();
    watch(0, stop.get_token());
    EXPECT_GE(Clock::now() - started, 200ms);

    // Opened after the first watch, which saw no rows either, so the count below covers the second
    // watch alone.
    engine::ScopedLogCapture logs(spdlog::level::warn);
    std::stop_source early;
    early.request_stop();
    const auto result = watch(5000, early.get_token());
    EXPECT_TRUE(result.hits.empty());
    EXPECT_EQ(logs.count("monitor at 162160000 Hz saw no rows it could believe"), 1u);
}

// The lease's own settle and sample index are both 0 here, so the allowance alone sets the limit.
// Its 266,666 samples equal 2,400,000 / 9 cut to a whole number, a little more than the 262,152 of
// a period at exactly 9.155 rows per second.
TEST_F(MonitorFixture, TheSettleAllowanceIsOneRowPeriodAtTheGrantedRate) {
    // At 9.155 rows per second a row stamped before 266,666 samples after the tune is not believed.
    feeder = std::jthread([this] {
        lease.ladder().waitSubscribed();
        lease.ladder().write(bandRow(1024, centre, rate, {{162'450'000, 30}}), 266'665, centre, rate);
        lease.ladder().write(bandRow(1024, centre, rate, {{162'450'000, 30}}), 266'666, centre, rate);
    });
    const auto result = watch(300);
    // The ladder grants whatever rate it is asked for unless a test sets one, so the rate asked is
    // also the rate granted.
    EXPECT_NEAR(lease.ladder().asked.load(), 9.155, 0.001);
    ASSERT_EQ(result.hits.size(), 1u);
    EXPECT_EQ(result.hits[0].looks, 1u);
    // Together with the single look, this shows that the row one sample earlier was dropped and
    // that the limit itself is accepted.
    EXPECT_EQ(result.hits[0].firstSeen.sampleIndex, 266'666u);
}

} // namespace
} // namespace corvane::server::testing
