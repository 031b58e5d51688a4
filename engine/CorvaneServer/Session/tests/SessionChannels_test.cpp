// Channels in the session: the wire form, publishing as the owner, and destroys (alone, with the
// capture, and overlapping).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CorvaneServer/Session/SessionStore.hpp"
#include "ModelTestSupport.hpp"
#include "SessionTestSupport.hpp"

namespace corvane::server {
namespace {

using engine::EngineError;
using namespace testing;
using namespace std::chrono_literals;

// Stands for a switched-off squelch, both in a channel's config and in its wire form. NaN is
// unequal to everything, itself included, so a test has to detect it with std::isnan; a plain
// comparison with this constant fails even when the value is right.
constexpr double squelchOff = std::numeric_limits<double>::quiet_NaN();

// Adds to the session one capture on a file radio, made by a client the tests know. The
// constructor body already passes owner to createCapture, so owner has to be set in the
// initialiser list.
struct ChannelFixture : SessionFixture {
    ChannelFixture() : owner(client("app", "Corvane")) {
        capture = store->createCapture(attachFileRadio("r").id, center, 0, owner).id;
    }

    // The store answers with the wire message, which carries the id as text; it is parsed back
    // here because the store's lookups take the engine's type. The dereference relies on that text
    // being a well-formed id.
    engine::ChannelID addChannel(const engine::ChannelConfig& config) {
        const auto channel = store->createChannel(capture, config, owner);
        return *engine::ChannelID::fromString(channel.channel_id());
    }

    ClientContext owner;
    engine::CaptureID capture;
};

// Each case states the config going in and the complete message expected out. Comparing serialized
// bytes rather than single fields means that a field set unexpectedly fails the test too.
TEST(SessionChannels, ChannelProtoFields) {
    struct Case {
        std::string name;
        engine::ChannelConfig config;
        std::optional<bool> squelchAuto; // published with this flag before reading
        corvane::v1::Channel expected;   // channel_id, capture_id and owner are filled in below
    };
    // Starts from the shared NFM config and overrides what a case varies. Offset and bandwidth are
    // left as nfmChannel gives them, so they must agree with the numbers written out in the wire
    // helper below.
    auto config = [](engine::DemodMode mode, double squelchDB, engine::GainMode agc, bool persistent,
                     std::optional<std::uint64_t> requiredHz, bool subAudible) {
        engine::ChannelConfig c = nfmChannel(-15'000, persistent);
        c.mode = mode;
        c.squelchDB = squelchDB;
        c.agc = agc;
        c.requiredHz = requiredHz;
        c.subAudibleDetect = subAudible;
        return c;
    };
    // Spells out the expected message by hand instead of converting the config, so that a wrong
    // mapping in the store cannot also slip into the expectation. A config without a required
    // frequency is expected as 0 here.
    auto wire = [](corvane::v1::DemodMode mode, double squelchDB, corvane::v1::GainMode agc, bool persistent,
                   std::uint64_t requiredHz, bool subAudible, corvane::v1::SquelchSource source) {
        corvane::v1::Channel c;
        c.set_offset_hz(-15'000);
        c.set_bandwidth_hz(12'500);
        c.set_mode(mode);
        c.set_squelch_db(squelchDB);
        c.set_agc(agc);
        c.set_state(corvane::v1::CHANNEL_ACTIVE);
        c.set_persistent(persistent);
        c.set_required_hz(requiredHz);
        c.set_subaudible_detect(subAudible);
        c.set_squelch_source(source);
        return c;
    };
    using engine::DemodMode;
    using engine::GainMode;
    // The squelch source follows from level and flag together: NaN gives unspecified even when
    // published as automatic, -40 with no flag published gives manual, and -55.5 published with
    // true gives automatic.
    const std::vector<Case> cases = {
        {"squelch off, no required frequency",
         config(DemodMode::nfm, squelchOff, GainMode::automatic, false, std::nullopt, true), std::nullopt,
         wire(corvane::v1::NFM, squelchOff, corvane::v1::AUTO, false, 0, true,
              corvane::v1::SQUELCH_SOURCE_UNSPECIFIED)},
        {"squelch off stays unspecified when published as automatic",
         config(DemodMode::nfm, squelchOff, GainMode::automatic, false, std::nullopt, true), true,
         wire(corvane::v1::NFM, squelchOff, corvane::v1::AUTO, false, 0, true,
              corvane::v1::SQUELCH_SOURCE_UNSPECIFIED)},
        {"a level set by hand", config(DemodMode::am, -40, GainMode::manual, true, 118'100'000, false),
         std::nullopt,
         wire(corvane::v1::AM, -40, corvane::v1::MANUAL, true, 118'100'000, false,
              corvane::v1::SQUELCH_MANUAL)},
        {"a level set automatically",
         config(DemodMode::usb, -55.5, GainMode::automatic, false, std::nullopt, false), true,
         wire(corvane::v1::USB, -55.5, corvane::v1::AUTO, false, 0, false, corvane::v1::SQUELCH_AUTO)},
        {"raw IQ", config(DemodMode::rawIQ, squelchOff, GainMode::automatic, false, std::nullopt, false),
         std::nullopt,
         wire(corvane::v1::RAW_IQ, squelchOff, corvane::v1::AUTO, false, 0, false,
              corvane::v1::SQUELCH_SOURCE_UNSPECIFIED)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, so neither an automatic flag nor a channel from the case
        // before can affect the result.
        ChannelFixture f;
        const auto id = f.addChannel(c.config);
        // Tests whether a flag is present, not its value: a case holding false would publish as
        // well, while std::nullopt leaves the channel as it was created.
        if (c.squelchAuto)
            f.store->publishChannel(id, c.squelchAuto);
        const auto got = f.store->channelProto(id);
        ASSERT_TRUE(got.has_value());

        // The table is const and the ids exist only once the fixture has run, so the run's own ids
        // and owner go into a copy.
        corvane::v1::Channel expected = c.expected;
        expected.set_channel_id(id.string());
        expected.set_capture_id(f.capture.string());
        *expected.mutable_owner() = f.owner.clientInfo();
        // NaN never equals itself: compare it apart.
        EXPECT_EQ(std::isnan(got->squelch_db()), std::isnan(expected.squelch_db()));
        // With both levels set to 0 the byte comparison still covers the remaining fields and no
        // longer depends on which bit pattern the NaN has. The check above has already made sure
        // that both sides were NaN.
        if (std::isnan(expected.squelch_db())) {
            expected.set_squelch_db(0);
            corvane::v1::Channel gotCopy = *got;
            gotCopy.set_squelch_db(0);
            EXPECT_EQ(gotCopy.SerializeAsString(), expected.SerializeAsString()) << gotCopy.DebugString();
        } else {
            EXPECT_EQ(got->SerializeAsString(), expected.SerializeAsString()) << got->DebugString();
        }
    }
}

TEST(SessionChannels, PublishKeepsTheFlagAndNamesTheOwner) {
    ChannelFixture f;
    engine::ChannelConfig config = nfmChannel();
    // A real level is needed here: with the squelch off the source would be unspecified whatever
    // the flag, and the test could not see whether the flag was kept.
    config.squelchDB = -30;
    const auto id = f.addChannel(config);
    // Subscribed after the channel exists, so its creation is not counted among the events below.
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);

    f.store->publishChannel(id, true);
    f.store->publishChannel(id);                  // the flag stays automatic
    f.store->publishChannel(engine::ChannelID()); // unknown: nothing

    const auto got = drainChanges(events);
    // Three calls but two events: publishing an unknown id neither throws nor announces anything.
    ASSERT_EQ(got.size(), 2u);
    for (const auto& event : got) {
        EXPECT_EQ(event->channel().squelch_source(), corvane::v1::SQUELCH_AUTO);
        // publishChannel is given no client, so the store has to take the cause from the channel's
        // owner.
        EXPECT_EQ(event->caused_by().client_id(), f.owner.id);
    }
    EXPECT_EQ(f.store->channelProto(engine::ChannelID()), std::nullopt);
}

TEST(SessionChannels, DestroyAnnouncesSinkThenChannelWithItsLastSettings) {
    struct Case {
        std::string name;
        // Takes the fixture as a parameter because the table is built before the loop creates a
        // fixture for each case.
        std::function<void(ChannelFixture&, const engine::ChannelID&, const ClientContext&)> destroy;
        std::vector<std::string> expected;
    };
    // An entry ending in 0 announces something gone. Destroying the channel alone stops after its
    // own three events; destroying the capture goes on with the second channel, then the capture,
    // then the radio becoming available.
    const std::vector<Case> cases = {
        {"the channel alone",
         [](ChannelFixture& f, const engine::ChannelID& id, const ClientContext& by) {
             f.store->destroyChannel(id, by, false);
         },
         {"capture:CAPTURE_ACTIVE", "sink:0", "channel:0"}},
        {"with its capture",
         [](ChannelFixture& f, const engine::ChannelID&, const ClientContext& by) {
             f.store->destroyCapture(f.capture, by);
         },
         {"capture:CAPTURE_ACTIVE", "sink:0", "channel:0", "channel:0", "capture:0", "device:AVAILABLE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelFixture f;
        // Offset, squelch, required frequency and persistence are given recognisable values, so
        // the final event can be shown to carry this channel's settings and not defaults.
        engine::ChannelConfig config = nfmChannel(-25'000, true);
        config.squelchDB = -45;
        config.requiredHz = 99'975'000;
        const auto id = f.addChannel(config);
        const auto other = f.addChannel(nfmChannel(30'000)); // must be left alone by a channel destroy
        // The sink gives the destroy something to take down first, and makes the capture's count
        // of live sinks change.
        f.store->attachSink(id, systemAudio(), f.owner);
        const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
        // Someone other than the owner destroys the channel, which separates the two roles below:
        // caused_by must name this client, while the channel's own message still names its owner.
        const ClientContext by = client("cli", "corv");

        c.destroy(f, id, by);

        const auto got = drainChanges(events);
        EXPECT_EQ(describeAll(got), c.expected);
        // Stops here when there are too few events, since the checks below index up to got[2].
        ASSERT_GE(got.size(), 3u);
        EXPECT_EQ(describe(*got[0]), "capture:CAPTURE_ACTIVE");
        // The capture is announced before the sink, yet its count is already 0: the sink has left
        // the totals by the time the first event is built.
        EXPECT_EQ(got[0]->capture().activity().live_audio_sinks(), 0u);
        EXPECT_EQ(describe(*got[1]), "sink:0");
        // In both cases the first channel event is for the channel that had the sink; when the
        // capture goes, the other channel follows it.
        const corvane::v1::Channel& removed = got[2]->channel();
        EXPECT_EQ(removed.channel_id(), id.string());
        // Only the state tells the receiver that the channel is gone; the settings checked below
        // are still the last ones in force.
        EXPECT_EQ(removed.state(), corvane::v1::CHANNEL_STATE_UNSPECIFIED);
        EXPECT_EQ(removed.offset_hz(), -25'000);
        EXPECT_EQ(removed.bandwidth_hz(), 12'500u);
        EXPECT_EQ(removed.mode(), corvane::v1::NFM);
        EXPECT_EQ(removed.squelch_db(), -45);
        EXPECT_EQ(removed.required_hz(), 99'975'000u);
        EXPECT_TRUE(removed.persistent());
        EXPECT_EQ(removed.owner().client_id(), f.owner.id);
        for (const auto& event : got)
            EXPECT_EQ(event->caused_by().client_id(), by.id) << describe(*event);
        EXPECT_EQ(f.store->channelEngine(id), nullptr);
        EXPECT_EQ(f.store->channelCapture(id), std::nullopt);
        const bool captureGone = f.store->captureEngine(f.capture) == nullptr;
        // The second channel must live exactly as long as the capture: it is still found after the
        // first case and gone after the second.
        EXPECT_EQ(f.store->channelCapture(other).has_value(), !captureGone);
    }
}

// Holds one destroy inside the teardown hook on another thread, then tries a second destroy and a
// sink attach from this thread while the channel is closing.
TEST(SessionChannels, AClosingChannelIsDestroyedOnceAndTakesNoSink) {
    // Outlive the store, whose shutdown still calls the hook.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    ChannelFixture f;
    const auto id = f.addChannel(nfmChannel());
    // Waits only for a channel's teardown and lets other scopes pass. Once released is true the
    // wait falls through, so later calls of the hook do not block.
    f.store->setTeardownHook([&](const TeardownScope& scope) {
        if (!std::holds_alternative<TeardownScope::Channel>(scope.value))
            return;
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);

    // std::launch::async is required: a deferred call would not start before get(), and the wait
    // for entered below would run out.
    auto first = std::async(std::launch::async, [&] { f.store->destroyChannel(id, client(), false); });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return entered; }));
    }
    // Returning at all is the proof: had this call entered the hook, it would wait for released,
    // which only this thread sets, further down.
    f.store->destroyChannel(id, client(), false); // returns at once
    // The error is kept and checked after the release. An ASSERT that left the test here would
    // strand the first destroy in the hook, and the future's destructor would wait for it.
    const auto refused = errorOf([&] { f.store->attachSink(id, systemAudio(), client()); });
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    first.get();

    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code(), EngineError::Code::channelNotFound);
    EXPECT_EQ(refused->message(), "no such channel");
    EXPECT_EQ(refused->target(), id.string());
    // One event for two destroys, and no sink event, as the refused attach left nothing to
    // announce.
    EXPECT_EQ(describeAll(drain(events)), std::vector<std::string>{"channel:0"});
    const auto state = f.store->snapshot(EventScopeFilter::daemon());
    EXPECT_EQ(state.channels_size() + state.sinks_size(), 0);
}

TEST(SessionChannels, CreationAnnouncesCaptureThenChannel) {
    ChannelFixture f;
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    const auto channel = f.store->createChannel(f.capture, nfmChannel(), f.owner);
    const auto got = drainChanges(events);
    EXPECT_EQ(describeAll(got),
              (std::vector<std::string>{"capture:CAPTURE_ACTIVE", "channel:CHANNEL_ACTIVE"}));
    // Creating a channel counts as interactive use of the capture, which is why the capture is
    // announced too, with the time already filled in.
    EXPECT_GT(got.front()->capture().activity().last_interactive_write_ns(), 0);
    // The caller and the subscribers must get the same message, byte for byte.
    EXPECT_EQ(got.back()->channel().SerializeAsString(), channel.SerializeAsString());

    // A default-constructed id names no capture; the call has to be refused with an error.
    const auto unknown = errorOf([&] { f.store->createChannel(engine::CaptureID(), nfmChannel(), f.owner); });
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->code(), EngineError::Code::captureNotFound);
}

} // namespace
} // namespace corvane::server
