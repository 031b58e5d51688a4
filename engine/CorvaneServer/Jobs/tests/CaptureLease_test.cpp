// The whole-capture lease: gain pinning, the settle allowance, and what release puts back.

#include <gtest/gtest.h>

#include "CorvaneServer/Jobs/SessionCaptureLease.hpp"
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"
#include "LeaseTestSupport.hpp"

namespace corvane::server::testing {
namespace {

using engine::GainElement;
using engine::GainState;
using engine::GainValue;

// Covers the lease on a whole capture from grant to release. At the grant it records the entry
// gains, applies the requested ones and pins whatever is still automatic to a fixed value; while
// held it tells how many samples to skip after a retune; on release it puts back the centre and
// the entry gains. The tests take leases through the allocator on fake radios with two gain
// elements, and call the static helpers directly for the arithmetic.
const engine::JobID leaseJob;

// The lna starts in automatic with a list of valid values, the vga at a fixed 16 dB with just a
// range. The settled map holds the gain that automatic mode is to report per element; an element
// missing from it has none.
TunedRadio::Shape gainShape(std::map<std::string, double> settled = {}) {
    TunedRadio::Shape shape;
    shape.gainElements = {
        GainElement{"lna", 0, 30, 0, true, {0, 10, 20, 30}},
        GainElement{"vga", 0, 40, 0, true, {}},
    };
    shape.initialGains = {{"lna", GainValue::automatic()}, {"vga", GainValue::db(16)}};
    shape.settled = std::move(settled);
    // With no samples flowing, the sample index stays 0 and the settle counts below are exact.
    shape.stream = false;
    return shape;
}

struct CaptureLeaseTest : AllocatorFixture, ::testing::Test {
    // Allows take-over, so it also gets a capture a test opened beforehand, and casts down to the
    // session type for the gain accessors that the tests compare.
    std::shared_ptr<SessionCaptureLease> take(const std::vector<engine::GainRequest>& gains = {}) {
        auto lease = std::dynamic_pointer_cast<SessionCaptureLease>(leaseOf<engine::CaptureLease>(
            allocator->allocateCapture({144'000'000, 148'000'000}, std::nullopt, true, gains, leaseJob)));
        EXPECT_TRUE(lease);
        return lease;
    }
};

TEST_F(CaptureLeaseTest, WithoutRequestsAutomaticGainsArePinnedToWhatTheTunerSettledOn) {
    const auto radio = attachTuned("a", gainShape({{"lna", 10}})).first;
    openCapture(radio, 145'000'000, 2'400'000);
    const auto lease = take();
    EXPECT_EQ(lease->entryGains(),
              (std::vector<GainState>{{"lna", GainValue::automatic()}, {"vga", GainValue::db(16)}}));
    EXPECT_EQ(lease->pinnedGains(),
              (std::vector<GainState>{{"lna", GainValue::db(10)}, {"vga", GainValue::db(16)}}));
    EXPECT_FALSE(lease->pinFailure());
    lease->release();
}

// Requests are applied in order and the first failure ends them, so the vga request behind the
// unknown tuner is never tried. Pinning runs regardless, since no element may stay in automatic.
TEST_F(CaptureLeaseTest, AnUnknownElementStopsTheRequestsButAutoIsStillPinned) {
    attachTuned("a", gainShape());
    const auto lease = take({{"tuner", GainValue::db(5)}, {"vga", GainValue::db(30)}});
    ASSERT_TRUE(lease->pinFailure());
    EXPECT_EQ(lease->pinFailure()->message(), "no gain element named tuner; this radio's are lna and vga");
    // vga was never set to 30; lna, in auto with no settled value, got its middle valid value.
    EXPECT_EQ(lease->pinnedGains(),
              (std::vector<GainState>{{"lna", GainValue::db(20)}, {"vga", GainValue::db(16)}}));
    lease->release();
}

// The request spelled VGA reaches the element vga. Setting it to automatic doesn't leave it there:
// it is pinned to the 22 dB it settled on.
TEST_F(CaptureLeaseTest, RequestsResolveTheRadiosSpellingAndApplyInOrder) {
    attachTuned("a", gainShape({{"vga", 22}}));
    const auto lease = take({{"VGA", GainValue::automatic()}, {"", GainValue::db(30)}});
    EXPECT_FALSE(lease->pinFailure());
    EXPECT_EQ(lease->pinnedGains(),
              (std::vector<GainState>{{"lna", GainValue::db(30)}, {"vga", GainValue::db(22)}}));
    lease->release();
}

// A list of valid values wins over the range: of 0, 10, 20 and 30 the upper middle one, 20, is
// taken. With a range alone it is (0 + 40) / 2 = 20, and an unknown element gives 0.
TEST(CaptureLeaseMidpoint, FromValidValuesFromTheRangeOrNothing) {
    const std::vector<GainElement> elements = {
        GainElement{"lna", 0, 0, 0, false, {0, 10, 20, 30}},
        GainElement{"vga", 0, 40, 0, false, {}},
    };
    EXPECT_EQ(SessionCaptureLease::midpointDB(elements, "lna"), 20.0);
    EXPECT_EQ(SessionCaptureLease::midpointDB(elements, "vga"), 20.0);
    EXPECT_EQ(SessionCaptureLease::midpointDB(elements, "mix"), 0.0);
}

TEST_F(CaptureLeaseTest, AQuietCaptureSettlesInFiveMilliseconds) {
    attachTuned("a", gainShape());
    const auto lease = take();
    EXPECT_EQ(lease->sampleRateHz(), 2'400'000u);
    // Five milliseconds at 2.4 MHz: 2,400,000 × 0.005 = 12,000 samples.
    EXPECT_EQ(lease->settleSamples(), 12'000u);
    EXPECT_EQ(lease->sampleIndex(), 0u);
    lease->release();
}

// The allowance is worked out anew on each call as 12,000 plus the samples now in flight: 4,000
// gives 16,000 and 100,000 gives 112,000. The backlog seen at the grant acts as a floor.
TEST_F(CaptureLeaseTest, ABacklogThatGrowsAfterTheGrantLengthensTheSettle) {
    const auto radio = attachTuned("a", gainShape()).second;
    radio->holdInFlight(4'000);
    const auto lease = take();
    EXPECT_EQ(lease->settleSamples(), 16'000u);
    // A network radio on a busy machine: the socket now holds 100,000 samples from the old centre.
    radio->holdInFlight(100'000);
    EXPECT_EQ(lease->settleSamples(), 112'000u);
    // Once drained, the allowance never falls below what the grant found.
    radio->holdInFlight(0);
    EXPECT_EQ(lease->settleSamples(), 16'000u);
    lease->release();
}

// The backlog is samples delivered minus samples processed: 3 × 16,384 = 49,152, and with the
// 12,000 that makes 61,152. When processed exceeds delivered the difference counts as 0, leaving
// 100 in flight + 12,000 = 12,100.
TEST(CaptureLeaseSettle, CountsQueuedSamplesNotBlocks) {
    engine::CaptureStats stats;
    EXPECT_EQ(SessionCaptureLease::settleFor(0, stats, 2'400'000), 12'000u);
    stats.deliveredEnd = 3 * 16'384;
    EXPECT_EQ(SessionCaptureLease::settleFor(0, stats, 2'400'000), 61'152u);
    // Processing ahead of the delivered count (counters read apart) is no negative allowance.
    stats.samplesProcessed = 4 * 16'384;
    EXPECT_EQ(SessionCaptureLease::settleFor(100, stats, 2'400'000), 12'100u);
}

TEST_F(CaptureLeaseTest, ReleasePutsBackCentreAndGainsOnceEvenWhenCalledTwice) {
    const auto radio = attachTuned("a", gainShape({{"lna", 10}})).first;
    const auto id = openCapture(radio, 145'000'000, 2'400'000);
    const auto lease = take({{"vga", GainValue::db(30)}});
    lease->retune(147'000'000);
    EXPECT_EQ(captureNow(id).center_hz(), 147'000'000u);

    lease->release();
    // Subscribed between the two releases, so any event found would come from the second one.
    auto events = store->events(EventScopeFilter::daemon(), std::nullopt);
    lease->release();
    EXPECT_TRUE(drainChanges(events).empty());

    const auto engine = store->captureEngine(id);
    EXPECT_EQ(engine->snapshot().centerHz, 145'000'000u);
    // The lna is back in automatic, not at the 10 dB it was pinned to, and the vga is back at 16
    // dB after the requested 30.
    EXPECT_EQ(engine->snapshot().gains,
              (std::vector<GainState>{{"lna", GainValue::automatic()}, {"vga", GainValue::db(16)}}));
    EXPECT_FALSE(allocator->isLeased(id));
    EXPECT_EQ(errorOf([&] { lease->retune(146'000'000); })->code(), "CAPTURE_NOT_FOUND");
}

// A lease may outlive the allocator that granted it. Restoring the centre and lifting the sweep
// mark must therefore work through the store alone.
TEST_F(CaptureLeaseTest, AReleaseAfterTheAllocatorIsGoneStillRestores) {
    const auto radio = attachTuned("a", gainShape()).first;
    const auto id = openCapture(radio, 145'000'000, 2'400'000);
    const auto lease = take();
    lease->retune(146'000'000);
    allocator.reset();
    lease->release();
    EXPECT_EQ(captureNow(id).center_hz(), 145'000'000u);
    EXPECT_FALSE(store->isSwept(id));
}

} // namespace
} // namespace corvane::server::testing
