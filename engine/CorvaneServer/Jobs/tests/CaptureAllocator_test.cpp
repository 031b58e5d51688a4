// The capture allocator over a real session: which capture or radio each kind of request gets, the
// refusals and their sentences, and what the leases it hands out put back.

#include <gtest/gtest.h>

#include <chrono>

#include "CorvaneServer/Jobs/SessionCaptureIQLease.hpp"
#include "CorvaneServer/Jobs/SessionCaptureLease.hpp"
#include "CorvaneServer/Jobs/SessionChannelLease.hpp"
#include "CorvaneServer/Session/EventScopeFilter.hpp"
#include "EngineCore/Capture/DefaultCaptureEngine.hpp"
#include "EngineCore/WallClock.hpp"
#include "LeaseTestSupport.hpp"

namespace corvane::server::testing {
namespace {

using engine::FrequencyRange;
using Allocator = SessionCaptureAllocator;

// Checks the allocator from its static rules up to full allocations. The rule tests feed
// hand-built protobuf messages to pure functions, while the rest attach fake radios to a real
// session store through AllocatorFixture, ask for a channel, a whole capture or IQ, and look at
// the store before and after release. A request yields either a lease or a Declined with a code
// and a sentence, and both parts are compared word for word in most refusals. This one job ID
// serves all the requests, so nothing here depends on telling jobs apart.
const engine::JobID job;

// Builds just the descriptor fields the rules are given here: driver, tuning ranges as min and max
// pairs in Hz, and sample rates. Empty lists stand for a radio that reports none.
corvane::v1::DeviceDescriptor wireRadio(std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges,
                                        std::vector<std::uint64_t> rates = {},
                                        std::string driver = "rtlsdr") {
    corvane::v1::DeviceDescriptor device;
    device.set_driver(driver);
    for (const auto& [min, max] : ranges) {
        auto* range = device.add_tuning_ranges();
        range->set_min_hz(min);
        range->set_max_hz(max);
    }
    for (auto rate : rates)
        device.add_sample_rates(rate);
    return device;
}

// ---- The rules ----

TEST(AllocatorRules, DefaultRatePrefersTheCommonRateExceptOnFiles) {
    struct Case {
        std::vector<std::uint64_t> rates;
        std::string driver;
        std::uint64_t expected;
    };
    // 2.4 MHz wins when a tuner lists it, and also when no rates are listed at all. Without it,
    // 3.2 MHz is chosen over 1.024 MHz. A file takes its listed 250 kHz although 2.4 MHz is listed
    // too.
    const std::vector<Case> cases = {
        {{1'024'000, 2'048'000, 2'400'000}, "rtlsdr", 2'400'000},
        {{1'024'000, 3'200'000}, "rtlsdr", 3'200'000},
        {{}, "rtlsdr", 2'400'000},
        {{250'000, 2'400'000}, "file", 250'000},
        {{}, "file", 2'400'000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Allocator::defaultRate(wireRadio({}, c.rates, c.driver)), c.expected) << c.driver;
}

// A frequency inside a range is its own nearest centre. In the gap, 250 lies 50 from both 200 and
// 300 and goes to the earlier range, while 260 is 60 from one and 40 from the other and goes up to
// 300. With no ranges there is no answer.
TEST(AllocatorRules, NearestCentreKeepsTheEarlierOfTwoEquallyNearRanges) {
    const auto radio = wireRadio({{100, 200}, {300, 400}});
    EXPECT_EQ(Allocator::nearestCentre(250, radio), 200u);
    EXPECT_EQ(Allocator::nearestCentre(260, radio), 300u);
    EXPECT_EQ(Allocator::nearestCentre(150, radio), 150u);
    EXPECT_FALSE(Allocator::nearestCentre(150, wireRadio({})));
}

TEST(AllocatorRules, StartAndIQCentres) {
    const auto tuner = wireRadio({{24'000'000, 1'766'000'000}}, {2'400'000});
    EXPECT_EQ(Allocator::startCentre({144'000'000, 148'000'000}, tuner), 146'000'000u);
    // The middle of the span, 21.5 MHz, lies below the tuner's range, so the start is raised to
    // the 24 MHz limit.
    EXPECT_EQ(Allocator::startCentre({20'000'000, 23'000'000}, tuner), 24'000'000u);
    EXPECT_EQ(Allocator::iqCentre(145'000'000, tuner, 2'400'000), 145'000'000u);
    // IQ may sit off centre. At 2.4 MHz a capture sees 1.2 MHz to each side, so one centred on 24
    // MHz still contains 23 MHz; 20 MHz is 4 MHz away and gets no centre.
    EXPECT_EQ(Allocator::iqCentre(23'000'000, tuner, 2'400'000), 24'000'000u);
    EXPECT_FALSE(Allocator::iqCentre(20'000'000, tuner, 2'400'000));
}

TEST(AllocatorRules, CoveringTestIncludesItsEdge) {
    EXPECT_TRUE(Allocator::covers(12'500, 163'000'000, 162'000'000, 2'400'000));
    EXPECT_TRUE(Allocator::covers(0, 163'200'000, 162'000'000, 2'400'000));
    EXPECT_FALSE(Allocator::covers(2, 163'200'000, 162'000'000, 2'400'000));
}

// Builds up one capture's state step by step, so each later sentence has to win over what was set
// before it. The result is empty when nobody uses the capture, otherwise the reason that a refusal
// quotes.
TEST(AllocatorRules, InUseNamesWhoListensThenAudioThenRecentTuning) {
    corvane::v1::GetStateResponse state;
    corvane::v1::Capture capture;
    capture.set_capture_id("cap_a");
    capture.set_center_hz(162'000'000);
    EXPECT_FALSE(Allocator::inUse(capture, state));

    const std::int64_t now = engine::WallClock::realNowNs();
    // The age is cut to whole seconds, so 59.5 s reads as 59. The half second also leaves room for
    // the time that passes between reading the clock here and inside the call.
    capture.mutable_activity()->set_last_interactive_write_ns(now - 59'500'000'000LL);
    EXPECT_EQ(Allocator::inUse(capture, state), "somebody was tuning this radio 59 s ago");
    // The window is open at its far end: an age of exactly 60 s no longer counts as recent.
    capture.mutable_activity()->set_last_interactive_write_ns(now - 60'000'000'000LL);
    EXPECT_FALSE(Allocator::inUse(capture, state));

    capture.mutable_activity()->set_live_audio_sinks(1);
    EXPECT_EQ(Allocator::inUse(capture, state), "audio is playing from this radio");

    // The audio sink is still set, so this shows that a listening client is named ahead of it. The
    // frequency is centre plus offset: 162 MHz + 550 kHz = 162.550 MHz.
    auto* channel = state.add_channels();
    channel->set_capture_id("cap_a");
    channel->set_offset_hz(550'000);
    channel->mutable_owner()->set_kind("app");
    EXPECT_EQ(Allocator::inUse(capture, state), "the app is listening on 162.550 MHz");
    // 162 MHz minus 200 MHz would be negative, which an unsigned frequency can't hold; the
    // sentence then falls back to the capture's centre.
    channel->set_offset_hz(-200'000'000);
    EXPECT_EQ(Allocator::inUse(capture, state), "the app is listening on 162.000 MHz");
}

// For a known kind the label is ignored, as with the app labelled x. An unknown kind is named by
// its label, and without one it becomes another client.
TEST(AllocatorRules, WhoNamesEachKindOfClient) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"cli", "", "a terminal"},  {"app", "x", "the app"},   {"mcp", "", "an agent"},
        {"job", "", "another job"}, {"odd", "Bench", "Bench"}, {"odd", "", "another client"},
    };
    for (const auto& [kind, label, expected] : cases) {
        corvane::v1::ClientInfo client;
        client.set_kind(kind);
        client.set_label(label);
        EXPECT_EQ(Allocator::who(client), expected);
    }
}

// ---- Channel allocation ----

struct ChannelAllocation : AllocatorFixture, ::testing::Test {};

TEST_F(ChannelAllocation, WithoutRadiosNothingCanHear) {
    const auto result =
        allocator->allocateChannel(162'550'000, 0, engine::DemodMode::nfm, std::nullopt, false, job);
    EXPECT_EQ(declinedOf(result), (engine::Declined{"NO_DEVICE", "no radio here can hear 162.550 MHz"}));
}

// 2^63 is one more than a signed 64-bit integer can hold, so converting it to work out an offset
// would go wrong. The refusal has to come from the comparison with what radios can reach.
TEST_F(ChannelAllocation, AFrequencyBeyondEveryRadioIsDeclinedBeforeAnyArithmetic) {
    attachTuned("a");
    const auto result = allocator->allocateChannel(std::uint64_t(1) << 63, 0, engine::DemodMode::nfm,
                                                   std::nullopt, false, job);
    ASSERT_TRUE(declinedOf(result));
    EXPECT_EQ(declinedOf(result)->code, "NO_DEVICE");
}

// The code differs from the case without radios: here an idle radio exists but can't be tuned to
// 5.8 GHz, so the refusal is DEVICE_BUSY and names the model, Tuned.
TEST_F(ChannelAllocation, AnIdleRadioThatCannotReachIsBusyWithItsModel) {
    attachTuned("a");
    const auto result =
        allocator->allocateChannel(5'800'000'000, 0, engine::DemodMode::nfm, std::nullopt, false, job);
    EXPECT_EQ(declinedOf(result), (engine::Declined{"DEVICE_BUSY", "Tuned cannot tune 5800.000 MHz"}));
}

// The centre is placed off the wanted signal: 2.4 MHz / 8 = 300 kHz, so 162.55 MHz gets a centre
// of 162.25 MHz and the channel an offset of +300 kHz. The bandwidth of 0 in the request means the
// mode's default, 12.5 kHz for nfm.
TEST_F(ChannelAllocation, ANewCaptureSitsAnEighthOfTheRateBelowAndGoesWithTheLease) {
    attachTuned("a");
    const auto lease = leaseOf<engine::ChannelLease>(
        allocator->allocateChannel(162'550'000, 0, engine::DemodMode::nfm, std::nullopt, false, job));
    ASSERT_TRUE(lease);
    const auto capture = captureNow(lease->captureID());
    EXPECT_EQ(capture.center_hz(), 162'250'000u);
    EXPECT_EQ(capture.sample_rate(), 2'400'000u);
    const auto channel = *store->channelProto(lease->channelID());
    EXPECT_EQ(channel.offset_hz(), 300'000);
    EXPECT_EQ(channel.bandwidth_hz(), 12'500u);
    EXPECT_EQ(channel.owner().client_id(), job.string());
    EXPECT_EQ(channel.owner().kind(), "job");
    EXPECT_EQ(channel.required_hz(), 162'550'000u);

    lease->release();
    // The second call must do nothing; the released flag stops it before it looks for a channel or
    // capture that has gone.
    lease->release();
    EXPECT_EQ(captureCount(), 0u);
}

// A capture made for one job and joined by others goes when the last of them ends, whichever order
// they end in; until then it stays.
TEST_F(ChannelAllocation, AMadeCaptureGoesWithTheLastLeaseOnItInAnyOrder) {
    const std::vector<std::vector<int>> orders{{0, 1, 2}, {2, 1, 0}, {1, 0, 2}};
    for (const auto& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        AllocatorFixture f;
        f.attachTuned("a");
        std::vector<std::shared_ptr<engine::ChannelLease>> leases;
        // The first request puts the centre at 162.1 MHz, so the capture reaches up to 163.3 MHz
        // and the other two frequencies fit in it. That is why all three leases share one capture
        // ID.
        for (std::uint64_t hz : {162'400'000ULL, 162'450'000ULL, 162'500'000ULL}) {
            leases.push_back(leaseOf<engine::ChannelLease>(
                f.allocator->allocateChannel(hz, 0, engine::DemodMode::nfm, std::nullopt, false, job)));
            ASSERT_TRUE(leases.back());
            EXPECT_EQ(leases.back()->captureID(), leases.front()->captureID());
        }
        for (std::size_t i = 0; i < order.size(); ++i) {
            // Checked before each release, the last included: as long as one channel is left, the
            // earlier releases must not have removed the capture, even when the lease that made it
            // went first.
            EXPECT_EQ(f.captureCount(), 1u) << "before release " << i;
            leases[static_cast<std::size_t>(order[i])]->release();
        }
        EXPECT_EQ(f.captureCount(), 0u);
        // A later job on the same radio makes its own capture and cleans up after itself too.
        const auto again = leaseOf<engine::ChannelLease>(
            f.allocator->allocateChannel(162'400'000, 0, engine::DemodMode::nfm, std::nullopt, false, job));
        ASSERT_TRUE(again);
        again->release();
        EXPECT_EQ(f.captureCount(), 0u);
    }
}

// Same request form as for nfm, with bandwidth 0, but wfm resolves it to 200 kHz.
TEST_F(ChannelAllocation, DefaultBandwidthFollowsTheMode) {
    attachTuned("a");
    const auto lease = leaseOf<engine::ChannelLease>(
        allocator->allocateChannel(100'000'000, 0, engine::DemodMode::wfm, std::nullopt, false, job));
    ASSERT_TRUE(lease);
    EXPECT_EQ(store->channelProto(lease->channelID())->bandwidth_hz(), 200'000u);
    lease->release();
}

// The capture reaches 163.2 MHz, so a channel at 163 MHz fits at an offset of +1 MHz without
// moving it. Since the lease neither made nor moved the capture, its release takes away the
// channel alone.
TEST_F(ChannelAllocation, AnExistingCaptureThatHearsIsJoinedUnmoved) {
    const auto radio = attachTuned("a").first;
    const auto id = openCapture(radio, 162'000'000, 2'400'000);
    const auto lease = leaseOf<engine::ChannelLease>(
        allocator->allocateChannel(163'000'000, 0, engine::DemodMode::nfm, std::nullopt, false, job));
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->captureID(), id);
    EXPECT_EQ(store->channelProto(lease->channelID())->offset_hz(), 1'000'000);
    lease->release();
    EXPECT_EQ(captureNow(id).center_hz(), 162'000'000u);
}

// The scan holds the radio's capture, and channel requests skip it altogether. The answer is
// therefore NO_DEVICE, as if no radio were there, and not DEVICE_BUSY.
TEST_F(ChannelAllocation, ACaptureLentWholeIsInvisible) {
    attachTuned("a");
    const auto scan = leaseOf<engine::CaptureLease>(
        allocator->allocateCapture({162'000'000, 163'000'000}, std::nullopt, false, {}, job));
    ASSERT_TRUE(scan);
    const auto result =
        allocator->allocateChannel(162'550'000, 0, engine::DemodMode::nfm, std::nullopt, false, job);
    EXPECT_EQ(declinedOf(result), (engine::Declined{"NO_DEVICE", "no radio here can hear 162.550 MHz"}));
    scan->release();
}

// The app listens at 145 MHz + 500 kHz, the 145.500 MHz quoted in the refusal. With take-over the
// capture moves to 162.25 MHz, and the lease remembers 145 MHz as the centre to go back to. That
// return happens only if no other channel is left on the capture.
TEST_F(ChannelAllocation, AnAppsCaptureMovesOnlyWithTakeOverAndComesBack) {
    const auto radio = attachTuned("a").first;
    const auto id = openCapture(radio, 145'000'000, 2'400'000);
    const ClientContext app = client("app", "Corvane");
    auto config = nfmChannel(500'000);
    const auto appChannel =
        *engine::ChannelID::fromString(store->createChannel(id, config, app).channel_id());

    const auto refused =
        allocator->allocateChannel(162'550'000, 0, engine::DemodMode::nfm, std::nullopt, false, job);
    EXPECT_EQ(declinedOf(refused), (engine::Declined{"DEVICE_BUSY", "the app is listening on 145.500 MHz"}));

    const auto lease = leaseOf<engine::ChannelLease>(
        allocator->allocateChannel(162'550'000, 0, engine::DemodMode::nfm, std::nullopt, true, job));
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->captureID(), id);
    EXPECT_EQ(captureNow(id).center_hz(), 162'250'000u);
    EXPECT_EQ(std::dynamic_pointer_cast<SessionChannelLease>(lease)->restoreCenterHz(), 145'000'000u);

    // The app's channel is still there: the capture stays where the job put it.
    lease->release();
    // The app's channel keeps the count above zero, so release returns before it reaches the
    // restore.
    EXPECT_EQ(captureNow(id).center_hz(), 162'250'000u);
    store->destroyChannel(appChannel, app, false);
}

TEST_F(ChannelAllocation, AReleaseAfterTheClientDestroyedTheChannelStillRestores) {
    const auto radio = attachTuned("a").first;
    // Opened by the daemon and without channels, this capture counts as idle, so it can be moved
    // without take-over.
    const auto id = openCapture(radio, 145'000'000, 2'400'000, ClientContext::daemon());
    const auto lease = leaseOf<engine::ChannelLease>(
        allocator->allocateChannel(162'550'000, 0, engine::DemodMode::nfm, std::nullopt, false, job));
    ASSERT_TRUE(lease);
    EXPECT_EQ(captureNow(id).center_hz(), 162'250'000u);
    // Takes the lease's channel away behind its back. Release then has no channel to destroy,
    // finds a count of zero and goes on to put the centre back.
    store->destroyChannel(lease->channelID(), client(), false);
    lease->release();
    EXPECT_EQ(captureNow(id).center_hz(), 145'000'000u);
}

// ---- Whole captures ----

struct ExclusiveAllocation : AllocatorFixture, ::testing::Test {};

// Both radios could serve the span and the streaming one isn't in use by any channel, yet the idle
// one is taken. It gets a new capture at the middle of the span, 146 MHz, which is marked as swept
// and leased until release destroys it.
TEST_F(ExclusiveAllocation, AnIdleRadioIsPreferredToOneThatStreams) {
    const auto first = attachTuned("a").first;
    attachTuned("b");
    const auto busy = openCapture(first, 145'000'000, 2'400'000);
    const auto lease = leaseOf<engine::CaptureLease>(
        allocator->allocateCapture({144'000'000, 148'000'000}, std::nullopt, false, {}, job));
    ASSERT_TRUE(lease);
    EXPECT_NE(lease->captureID(), busy);
    EXPECT_EQ(lease->centerHz(), 146'000'000u);
    EXPECT_EQ(lease->sampleRateHz(), 2'400'000u);
    EXPECT_TRUE(store->isSwept(lease->captureID()));
    EXPECT_TRUE(allocator->isLeased(lease->captureID()));

    const auto created = lease->captureID();
    lease->release();
    EXPECT_FALSE(allocator->isLeased(created));
    EXPECT_FALSE(store->captureProto(created));
}

TEST_F(ExclusiveAllocation, ReachWidensTheTuningRangeByWhatACaptureSees) {
    attachTuned("a", withRates({2'400'000}));
    const auto reached = allocator->allocateCapture({22'000'000, 23'000'000}, std::nullopt, false, {}, job);
    const auto lease = leaseOf<engine::CaptureLease>(reached);
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->centerHz(), 24'000'000u);
    lease->release();

    const auto missed = allocator->allocateCapture({20'000'000, 22'900'000}, std::nullopt, false, {}, job);
    EXPECT_EQ(declinedOf(missed),
              (engine::Declined{"NO_DEVICE", "no radio here can tune 20.000 MHz to 22.900 MHz"}));
}

// When the caller names a radio, the refusal quotes its ID instead of a model, and one sentence
// covers both an absent radio and one that can't reach the span.
TEST_F(ExclusiveAllocation, ANamedRadioThatCannotReachMayNotBeHere) {
    const auto radio = attachTuned("a").first;
    const auto result = allocator->allocateCapture({5'000'000'000, 5'100'000'000}, radio.id, false, {}, job);
    EXPECT_EQ(
        declinedOf(result),
        (engine::Declined{"NO_DEVICE",
                          radio.id.string() + " cannot tune 5000.000 MHz to 5100.000 MHz, or is not here"}));
}

// Take-over applies to clients, not to other whole-capture leases: the second scan gets the same
// refusal either way.
TEST_F(ExclusiveAllocation, ACaptureAnotherScanHoldsIsBusyWithOrWithoutTakeOver) {
    attachTuned("a");
    const auto first = leaseOf<engine::CaptureLease>(
        allocator->allocateCapture({144'000'000, 148'000'000}, std::nullopt, false, {}, job));
    ASSERT_TRUE(first);
    for (bool takeOver : {false, true}) {
        const auto second =
            allocator->allocateCapture({144'000'000, 148'000'000}, std::nullopt, takeOver, {}, job);
        EXPECT_EQ(declinedOf(second), (engine::Declined{"DEVICE_BUSY", "another scan already has Tuned"}));
    }
    first->release();
}

// While the lease is held, the app can't add a channel and gets DEVICE_SWEEPING. Unlike a channel
// lease, this one puts the centre back although the app's channel is still on the capture.
TEST_F(ExclusiveAllocation, TheAppsCaptureIsLentOnlyWithTakeOverAndRefusesClientsMeanwhile) {
    const auto radio = attachTuned("a").first;
    const auto id = openCapture(radio, 145'000'000, 2'400'000);
    const ClientContext app = client("app", "Corvane");
    store->createChannel(id, nfmChannel(500'000), app);

    const auto refused = allocator->allocateCapture({144'000'000, 148'000'000}, std::nullopt, false, {}, job);
    EXPECT_EQ(declinedOf(refused), (engine::Declined{"DEVICE_BUSY", "the app is listening on 145.500 MHz"}));

    const auto lease = leaseOf<engine::CaptureLease>(
        allocator->allocateCapture({144'000'000, 148'000'000}, std::nullopt, true, {}, job));
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->captureID(), id);
    lease->retune(147'000'000);
    EXPECT_EQ(captureNow(id).center_hz(), 147'000'000u);
    const auto sweeping = *errorOf([&] { store->createChannel(id, nfmChannel(), app); });
    EXPECT_EQ(sweeping.code(), "DEVICE_SWEEPING");
    EXPECT_EQ(sweeping.message(), "a scan is sweeping this radio; it is free again when the scan ends");

    lease->release();
    EXPECT_EQ(captureNow(id).center_hz(), 145'000'000u);
    EXPECT_FALSE(store->isSwept(id));
    // A released lease can no longer move the radio; the call throws instead of disturbing whoever
    // uses it next.
    EXPECT_EQ(errorOf([&] { lease->retune(146'000'000); })->code(), "CAPTURE_NOT_FOUND");
}

// A gain that can't be set doesn't cost the job its radio. The lease is granted, and the error is
// kept in pinFailure with the capture's ID as its target and the radio's own element names in the
// message.
TEST_F(ExclusiveAllocation, AnUnknownGainElementStillLendsWithThePinFailure) {
    TunedRadio::Shape shape;
    shape.gainElements = {engine::GainElement{"lna", 0, 40, 0, false, {}}};
    shape.initialGains = {{"lna", engine::GainValue::db(10)}};
    attachTuned("a", shape);
    const auto lease = leaseOf<engine::CaptureLease>(allocator->allocateCapture(
        {144'000'000, 148'000'000}, std::nullopt, false, {{"tuner", engine::GainValue::db(20)}}, job));
    ASSERT_TRUE(lease);
    const auto failure = lease->pinFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), "GAIN_ELEMENT_UNKNOWN");
    EXPECT_EQ(failure->message(), "no gain element named tuner; this radio's are lna");
    EXPECT_EQ(failure->target(), lease->captureID().string());
    lease->release();
}

// ---- IQ ----

struct IQAllocation : AllocatorFixture, ::testing::Test {};

// Half of 2.4 MHz above 145 MHz is 146.2 MHz, and a request exactly there is served by the
// existing capture. The lease didn't create it, so the capture outlives the release.
TEST_F(IQAllocation, AClientCaptureIsLentUpToItsExactEdge) {
    const auto radio = attachTuned("a").first;
    const auto id = openCapture(radio, 145'000'000, 2'400'000);
    const auto lease = leaseOf<engine::CaptureIQLease>(
        allocator->allocateCaptureIQ(146'200'000, 0, std::nullopt, false, job));
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->captureID(), id);
    EXPECT_FALSE(std::dynamic_pointer_cast<SessionCaptureIQLease>(lease)->createdCapture());
    lease->release();
    EXPECT_TRUE(store->captureProto(id));

    // One hertz past the edge: the only radio already streams, and it is in use by the app.
    store->createChannel(id, nfmChannel(), client("app", "Corvane"));
    const auto past = allocator->allocateCaptureIQ(146'200'001, 0, std::nullopt, false, job);
    ASSERT_TRUE(declinedOf(past));
    EXPECT_EQ(declinedOf(past)->code, "DEVICE_BUSY");
    EXPECT_EQ(captureNow(id).center_hz(), 145'000'000u);
}

// 146 MHz is the very centre of the scan's capture, and take-over is allowed, yet the request
// finds nothing, because a capture lent whole is left out of the search.
TEST_F(IQAllocation, ACaptureHeldWholeIsNeverLentNorTakenOver) {
    attachTuned("a");
    const auto scan = leaseOf<engine::CaptureLease>(
        allocator->allocateCapture({144'000'000, 148'000'000}, std::nullopt, false, {}, job));
    ASSERT_TRUE(scan);
    const auto result = allocator->allocateCaptureIQ(146'000'000, 0, std::nullopt, true, job);
    EXPECT_EQ(declinedOf(result), (engine::Declined{"NO_DEVICE", "no radio here can hear 146.000 MHz"}));
    scan->release();
}

// A rate of 0 means no preference and 3 MHz isn't one the radio offers, so both end at 2.4 MHz;
// 1.024 MHz is taken as asked. An IQ capture is centred right on the frequency, without the
// eighth-of-the-rate shift that channels get.
TEST_F(IQAllocation, RateChoiceOnANewCapture) {
    attachTuned("a");
    for (std::uint64_t asked : {std::uint64_t(0), std::uint64_t(3'000'000), std::uint64_t(1'024'000)}) {
        const auto lease = leaseOf<engine::CaptureIQLease>(
            allocator->allocateCaptureIQ(145'000'000, asked, std::nullopt, false, job));
        ASSERT_TRUE(lease);
        EXPECT_EQ(lease->sampleRateHz(), asked == 1'024'000 ? 1'024'000u : 2'400'000u) << asked;
        EXPECT_EQ(lease->centerHz(), 145'000'000u);
        lease->release();
        EXPECT_EQ(captureCount(), 0u);
    }
}

// 20 MHz is 4 MHz below the 24 MHz limit, more than the 1.2 MHz a 2.4 MHz capture sees to one
// side. The radio is idle, so the refusal is DEVICE_BUSY with its model.
TEST_F(IQAllocation, AFrequencyTooFarFromTheRangeCannotBeTuned) {
    attachTuned("a");
    const auto result = allocator->allocateCaptureIQ(20'000'000, 2'400'000, std::nullopt, false, job);
    EXPECT_EQ(declinedOf(result), (engine::Declined{"DEVICE_BUSY", "Tuned cannot tune 20.000 MHz"}));
}

// An unused capture may be moved without take-over. Unlike a channel lease, an IQ lease keeps no
// centre to return to, so the capture stays at 162.55 MHz after release.
TEST_F(IQAllocation, AnIdleCaptureIsMovedWithoutTakeOverAndKeepsItsNewCentre) {
    const auto radio = attachTuned("a").first;
    const auto id = openCapture(radio, 100'000'000, 2'400'000, ClientContext::daemon());
    const auto lease = leaseOf<engine::CaptureIQLease>(
        allocator->allocateCaptureIQ(162'550'000, 0, std::nullopt, false, job));
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->captureID(), id);
    EXPECT_EQ(captureNow(id).center_hz(), 162'550'000u);
    lease->release();
    EXPECT_EQ(captureNow(id).center_hz(), 162'550'000u);
}

// Naming a radio rules out the others: the attached one could hear 145.5 MHz but isn't offered as
// a substitute.
TEST_F(IQAllocation, AMissingNamedRadioHearsNothing) {
    attachTuned("a");
    const auto result = allocator->allocateCaptureIQ(145'500'000, 0, engine::DeviceID(), false, job);
    EXPECT_EQ(declinedOf(result), (engine::Declined{"NO_DEVICE", "no radio here can hear 145.500 MHz"}));
}

} // namespace
} // namespace corvane::server::testing
