// System-audio sinks in the session: refusals, the volume rule, live sink counts, detaches, and sinks
// rebuilt when a channel's audio rate changes.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/Sinks/SilentAudioSink.hpp"
#include "ModelTestSupport.hpp"
#include "SessionTestSupport.hpp"

namespace corvane::server {
namespace {

using engine::EngineError;
using namespace testing;
using namespace std::chrono_literals;

// A capture on a radio that takes any rate, with one channel.
struct SinkFixture : CaptureFixture {
    // The base fixture has already built the store when this body runs. The order inside is
    // forced: the channel needs the capture's identifier, and the capture needs the radio's. The
    // mode is a parameter so that a test can ask for a channel without demodulated audio.
    explicit SinkFixture(engine::DemodMode mode = engine::DemodMode::nfm) : owner(client()) {
        capture = store->createCapture(attachShaped("r", tunerShape({})).first.id, center, rate, owner).id;
        engine::ChannelConfig config = nfmChannel();
        config.mode = mode;
        channel = *engine::ChannelID::fromString(store->createChannel(capture, config, owner).channel_id());
    }

    // Reads the count from the capture message that clients see, while attached() below looks at
    // the channel engine itself. Tests use both, so a count that drifts from the sinks really fed
    // shows up.
    std::uint32_t liveSinks() { return store->captureProto(capture)->activity().live_audio_sinks(); }
    // The sink object the channel engine feeds under `id`; null when none.
    std::shared_ptr<engine::AudioSink> attached(const engine::SinkID& id) {
        // The loop goes on after a match instead of returning it, so that a second sink under the
        // same identifier is reported. A rebuild that added the new sink but kept the old one
        // would be caught here.
        std::shared_ptr<engine::AudioSink> found;
        for (const auto& sink : store->channelEngine(channel)->sinks())
            if (sink->id() == id) {
                EXPECT_EQ(found, nullptr) << "two sinks under " << id.string();
                found = sink;
            }
        return found;
    }

    ClientContext owner;
    engine::CaptureID capture;
    engine::ChannelID channel;
};

// The parse result is dereferenced unchecked, so pass only messages that attachSink returned.
engine::SinkID sinkID(const corvane::v1::Sink& sink) {
    return *engine::SinkID::fromString(sink.sink_id());
}

TEST(SessionSinks, VolumeRule) {
    // NaN compares false with every number, so a range test written as "below 0 or above 1" would
    // let it through. That is why it has its own case.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string name;
        std::optional<double> requested;
        // Also selects the branch below: a value means the sink is accepted and stored with that
        // volume, none means the refusal checks run.
        std::optional<double> played; // none: refused
    };
    const std::vector<Case> cases = {
        {"absent plays at full volume", std::nullopt, 1.0},
        {"silent", 0.0, 0.0},
        {"half", 0.5, 0.5},
        {"full", 1.0, 1.0},
        {"above one", 1.01, std::nullopt},
        {"below zero", -0.1, std::nullopt},
        {"not a number", nan, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps the zero counts of the refusal branch meaningful,
        // since no sink from an accepted case can linger.
        SinkFixture f;
        // Opened after the fixture has made its capture and channel, so their events do not appear
        // and a refused attach must leave the stream empty.
        const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
        corvane::v1::Sink request = systemAudio(c.requested);
        request.mutable_system_audio()->set_audio_device_uid("hw:Loopback");
        request.set_sink_id("sink_ignored");

        std::optional<corvane::v1::Sink> stored;
        // When attachSink throws, the assignment does not happen and stored stays empty, so it may
        // be read only once the absence of an error is asserted.
        const auto error = errorOf([&] { stored = f.store->attachSink(f.channel, request, f.owner); });
        // A refusal must leave no trace: no event, no live sink in the capture's count and no sink
        // in the snapshot.
        if (!c.played) {
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->code(), EngineError::Code::invalidArgument);
            EXPECT_EQ(error->message(), "volume must be within 0..1");
            EXPECT_EQ(error->target(), f.channel.string());
            EXPECT_TRUE(drainChanges(events).empty());
            EXPECT_EQ(f.liveSinks(), 0u);
            EXPECT_EQ(f.store->snapshot(EventScopeFilter::daemon()).sinks_size(), 0);
            continue;
        }
        ASSERT_FALSE(error.has_value()) << error->description();
        // Has to be fatal, because sinkID() further down dereferences the same parse.
        ASSERT_TRUE(engine::SinkID::fromString(stored->sink_id()).has_value());
        EXPECT_EQ(stored->channel_id(), f.channel.string());
        EXPECT_EQ(stored->state(), corvane::v1::SINK_ACTIVE);
        // The volume must be set explicitly even when the request left it out, in which case 1.0
        // is stored. Without the presence check, the 0.0 case could not be told from an unset
        // field.
        ASSERT_TRUE(stored->system_audio().has_volume());
        EXPECT_EQ(stored->system_audio().volume(), *c.played);
        EXPECT_EQ(stored->system_audio().audio_device_uid(), "hw:Loopback");
        // Silenced audio: the output is a silent sink.
        EXPECT_NE(std::dynamic_pointer_cast<engine::SilentAudioSink>(f.attached(sinkID(*stored))), nullptr);
    }
}

TEST(SessionSinks, KindRefusals) {
    const std::string suffix = " is not implemented in v0";
    struct Case {
        std::string name;
        bool knownChannel;
        std::function<void(corvane::v1::Sink&)> kind;
        std::string code;
        std::string message;
        // Whether the error names the channel as its target. The two unimplemented kinds are
        // expected to carry an empty target instead.
        bool targetsChannel;
    };
    // The first case breaks two rules at once, an unknown channel and no kind, and expects
    // channelNotFound. This pins the order of the checks: the channel is looked up before the kind
    // is examined.
    const std::vector<Case> cases = {
        {"unknown channel before the kind", false, [](corvane::v1::Sink&) {},
         EngineError::Code::channelNotFound, "no such channel", true},
        {"no kind", true, [](corvane::v1::Sink&) {}, EngineError::Code::invalidArgument,
         "sink kind is required", true},
        {"stream", true, [](corvane::v1::Sink& s) { s.mutable_stream()->set_stream_id("strm_x"); },
         EngineError::Code::unimplemented,
         "attaching a stream sink directly (use Bulk.Subscribe on the channel)" + suffix, false},
        {"file", true,
         [](corvane::v1::Sink& s) { s.mutable_file()->set_resource_uri("corv://recordings/x"); },
         EngineError::Code::unimplemented, "file sink" + suffix, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SinkFixture f;
        // A default-made ChannelID stands for one the store does not know, and the expected target
        // is then that same identifier.
        const engine::ChannelID channel = c.knownChannel ? f.channel : engine::ChannelID();
        corvane::v1::Sink request;
        c.kind(request);
        const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
        const auto error = errorOf([&] { f.store->attachSink(channel, request, f.owner); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->message(), c.message);
        EXPECT_EQ(error->target(), c.targetsChannel ? channel.string() : "");
        EXPECT_TRUE(drainChanges(events).empty());
    }
}

// The channel itself is valid here, so the refusal comes from its mode. It must come before
// anything is attached: the engine's sink list and the live count both stay empty.
TEST(SessionSinks, ARawIQChannelRefusesSystemAudio) {
    SinkFixture f(engine::DemodMode::rawIQ);
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    const auto error = errorOf([&] { f.store->attachSink(f.channel, systemAudio(), f.owner); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), EngineError::Code::invalidArgument);
    EXPECT_EQ(error->message(), "system audio requires a demodulated channel");
    EXPECT_TRUE(drainChanges(events).empty());
    EXPECT_EQ(f.liveSinks(), 0u);
    EXPECT_TRUE(f.store->channelEngine(f.channel)->sinks().empty());
}

TEST(SessionSinks, AttachAndDetachMoveTheLiveCountByOne) {
    SinkFixture f;
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    // Watches a capture that does not exist, from before the first attach until the end of the
    // test, so it covers the attach and the detach events alike.
    const auto elsewhere = f.store->events(EventScopeFilter::capture(engine::CaptureID()), std::nullopt);

    const auto first = f.store->attachSink(f.channel, systemAudio(), f.owner);
    const auto second = f.store->attachSink(f.channel, systemAudio(0.25), f.owner);
    auto got = drainChanges(events);
    // Each attach yields two events, the capture with its new count first and then the sink.
    ASSERT_EQ(describeAll(got), (std::vector<std::string>{"capture:CAPTURE_ACTIVE", "sink:SINK_ACTIVE",
                                                          "capture:CAPTURE_ACTIVE", "sink:SINK_ACTIVE"}));
    // The events are read after both attaches, yet the first still says 1 and the second 2: each
    // message holds the state at the time it was published.
    EXPECT_EQ(got[0]->capture().activity().live_audio_sinks(), 1u);
    EXPECT_EQ(got[1]->sink().SerializeAsString(), first.SerializeAsString());
    EXPECT_EQ(got[2]->capture().activity().live_audio_sinks(), 2u);

    // A different client from the one that attached, so the caused_by check below proves that
    // events name the caller of detachSink and not the owner.
    const ClientContext by = client("cli", "corv");
    f.store->detachSink(sinkID(first), by);
    f.store->detachSink(sinkID(first), by);    // twice: nothing more
    f.store->detachSink(engine::SinkID(), by); // unknown: nothing
    got = drainChanges(events);
    ASSERT_EQ(describeAll(got), (std::vector<std::string>{"capture:CAPTURE_ACTIVE", "sink:0"}));
    EXPECT_EQ(got[0]->capture().activity().live_audio_sinks(), 1u);
    // The final sink event has state 0 but still carries the identifier and the settings,
    // including the full volume filled in for a request without one.
    EXPECT_EQ(got[1]->sink().sink_id(), first.sink_id());
    EXPECT_EQ(got[1]->sink().system_audio().volume(), 1.0);
    for (const auto& event : got)
        EXPECT_EQ(event->caused_by().client_id(), by.id);
    EXPECT_EQ(f.attached(sinkID(first)), nullptr);
    EXPECT_NE(f.attached(sinkID(second)), nullptr);
    EXPECT_EQ(f.liveSinks(), 1u);

    // Every sink event is tagged with the capture: a watcher of another capture sees none.
    EXPECT_TRUE(describeAll(drain(elsewhere)).empty());
}

// A new capture rate: the channel is rebuilt and its audio (a fifth of the rate) follows.
void changeAudioRate(SinkFixture& f) {
    const auto channel = f.store->channelEngine(f.channel);
    const std::uint32_t before = channel->audioRate();
    // Goes straight to the capture engine, not through the store, so the sinks are not yet
    // reconciled when this returns; the caller does that as a separate step. At 250,000 the audio
    // rate becomes 50,000.
    f.store->captureEngine(f.capture)->setSampleRate(250'000);
    ASSERT_NE(channel->audioRate(), before);
}

TEST(SessionSinks, ARateChangeRebuildsSinksUnderTheirIdentifiers) {
    struct Case {
        std::string name;
        // When false, the same call is made with nothing changed, and the sink object must survive
        // untouched.
        bool rateChanges;
        bool reconcile; // through reconcileAudioRates (a capture-wide write); else audioRateChanged
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"capture-wide write, rate changed", true, true, {"channel:CHANNEL_ACTIVE"}},
        {"capture-wide write, rate unchanged", false, true, {"channel:CHANNEL_ACTIVE"}},
        {"channel write", true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TeardownScope> teardowns; // outlives the store, whose shutdown still calls the hook
        SinkFixture f;
        const auto stored = f.store->attachSink(f.channel, systemAudio(0.5), f.owner);
        // Holding this pointer keeps the old sink alive, so a rebuilt one cannot land on the same
        // address and the later comparison of pointers is reliable.
        const auto old = f.attached(sinkID(stored));
        ASSERT_NE(old, nullptr);
        // Set only after the attach, so that the list records nothing but what the rate change
        // tears down.
        f.store->setTeardownHook([&](const TeardownScope& scope) { teardowns.push_back(scope); });
        // Must be taken before the rate changes: reconcileAudioRates is handed these old rates
        // along with the capture, and reading them afterwards would hide the difference.
        const auto before = f.store->audioRates(f.capture);
        ASSERT_EQ(before.size(), 1u);
        EXPECT_EQ(before.at(f.channel), f.store->channelEngine(f.channel)->audioRate());
        const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
        const ClientContext writer = client("cli", "corv");

        if (c.rateChanges)
            changeAudioRate(f);
        if (c.reconcile)
            f.store->reconcileAudioRates(f.capture, before, writer);
        else
            f.store->audioRateChanged(f.channel, writer);

        const auto got = drainChanges(events);
        // The capture-wide path announces the channel even when its rate stayed the same, while
        // audioRateChanged publishes nothing of its own. Neither path emits a sink event, as the
        // sink's message does not change.
        EXPECT_EQ(describeAll(got), c.expected);
        for (const auto& event : got)
            EXPECT_EQ(event->caused_by().client_id(), writer.id);
        const auto now = f.attached(sinkID(stored));
        ASSERT_NE(now, nullptr);
        if (c.rateChanges) {
            EXPECT_NE(now, old);
            EXPECT_NE(std::dynamic_pointer_cast<engine::SilentAudioSink>(now), nullptr);
            // Exactly one teardown, scoped to the audio rate of this channel.
            EXPECT_EQ(teardowns, std::vector<TeardownScope>{TeardownScope::channelAudioRate(f.channel)});
        } else {
            EXPECT_EQ(now, old);
            EXPECT_TRUE(teardowns.empty());
        }
        // Same identifier, same message, same count.
        const auto state = f.store->snapshot(EventScopeFilter::daemon());
        ASSERT_EQ(state.sinks_size(), 1);
        // Compares the whole serialized message, so a rebuild that lost the volume of 0.5 or gave
        // the sink a new identifier would fail.
        EXPECT_EQ(state.sinks(0).SerializeAsString(), stored.SerializeAsString());
        EXPECT_EQ(f.liveSinks(), 1u);
    }
}

} // namespace
} // namespace corvane::server
