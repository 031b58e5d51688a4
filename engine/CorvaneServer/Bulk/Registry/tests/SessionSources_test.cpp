// The stream registry over the session store: a capture or channel being destroyed takes no new
// stream, however long its destroy takes after tearing its streams down.

#include <functional>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "CorvaneServer/Bulk/Registry/SessionEngineLookup.hpp"
#include "CorvaneServer/Bulk/Registry/StreamRegistry.hpp"
#include "CorvaneServer/Session/tests/SessionTestSupport.hpp"

namespace corvane::server {
namespace {

namespace v1 = corvane::v1;
using testing::errorOf;
using testing::FileRadioStandIn;
using testing::StepGate;
using testing::StepGateOpener;
using testing::SessionFixture;

// A file radio whose stop waits at a gate, as a USB or rtl_tcp radio takes its time to stop.
class SlowStoppingRadio final : public FileRadioStandIn {
public:
    using FileRadioStandIn::FileRadioStandIn;

    // The gate comes before the base class's stop, so the thread that is destroying the capture is
    // held while the radio still counts as running, and stops it only once the test opens the
    // gate.
    void stopStreaming() noexcept override {
        gate.arrive();
        FileRadioStandIn::stopStreaming();
    }

    StepGate gate;
};

// The session, and a registry over it whose teardown hook is the daemon's, followed by `afterTeardown`.
struct SessionStreams {
    // The registry is made in the body because it needs both the session's store and the timer
    // service, which the member initialisers have set up by then.
    SessionStreams() : reapers(std::make_shared<TimerService>()) {
        registry = StreamRegistry::create(std::make_unique<SessionEngineLookup>(session.store), reapers);
        // The hook holds the registry weakly, so it does not keep it alive, but it holds this
        // fixture by plain pointer and must therefore be cleared before the fixture's members go.
        session.store->setTeardownHook(
            [weak = std::weak_ptr<StreamRegistry>(registry), this](const TeardownScope& scope) {
                if (const auto held = weak.lock())
                    held->teardown(scope);
                // Runs after the registry's own teardown, so a callback that blocks here holds the
                // destroy at the point where the streams are already gone.
                if (afterTeardown)
                    afterTeardown(scope);
            });
    }
    ~SessionStreams() {
        session.store->setTeardownHook({}); // the session's shutdown outlives afterTeardown
        reapers->stop();
    }

    // Declared first and so destroyed last: the registry's lookup is built on this session's
    // store.
    SessionFixture session;
    std::shared_ptr<TimerService> reapers;
    std::shared_ptr<StreamRegistry> registry;
    std::function<void(const TeardownScope&)> afterTeardown;
};

v1::SubscribeRequest captureFFT(const engine::CaptureID& id) {
    v1::SubscribeRequest request;
    request.set_capture_id(id.string());
    request.set_kind(v1::FFT);
    return request;
}

v1::SubscribeRequest channelAudio(const engine::ChannelID& id) {
    v1::SubscribeRequest request;
    request.set_channel_id(id.string());
    request.set_kind(v1::AUDIO);
    return request;
}

TEST(SessionSources, ACaptureWhoseRadioIsStoppingTakesNoStream) {
    SessionStreams f;
    const auto path =
        testing::writeIQFile(f.session.dir / "slow", SessionFixture::rate, SessionFixture::center);
    auto radio = std::make_shared<SlowStoppingRadio>(path, "slow-stop");
    const auto descriptor = f.session.registry->attachVirtualDevice(radio).descriptor;
    f.session.store->startDeviceMirror();
    const ClientContext by = testing::client();
    const engine::CaptureID id =
        f.session.store->createCapture(descriptor.id, SessionFixture::center, SessionFixture::rate, by).id;
    f.registry->subscribe(captureFFT(id));
    ASSERT_EQ(f.registry->streams().size(), 1u);

    // On its own thread, because the destroy will block at the gate while this thread tries to
    // subscribe.
    auto destroying = std::async(std::launch::async, [&] { f.session.store->destroyCapture(id, by); });
    // Declared after the future so that it is destroyed before it. The destructor of a future from
    // std::async waits for the destroy, which cannot return while the gate is shut.
    const StepGateOpener opener{radio->gate};
    radio->gate.awaitArrival();
    // The destroy has torn the capture's streams down and is stopping the radio.
    EXPECT_TRUE(f.registry->streams().empty());
    // The result is only kept here and checked after the destroy has been joined, so a failed
    // check cannot leave the radio waiting.
    const auto refused = errorOf([&] { f.registry->subscribe(captureFFT(id)); });
    radio->gate.open();
    destroying.get();

    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), "CAPTURE_NOT_FOUND");
    EXPECT_EQ(refused->target(), id.string());
    EXPECT_TRUE(f.registry->streams().empty());
}

// No slow radio is needed here: the destroy is held inside the teardown hook, after the registry
// has dropped the channel's streams and before the store goes on to remove the channel.
TEST(SessionSources, AChannelBetweenItsTeardownAndItsRemovalTakesNoStream) {
    SessionStreams f;
    const auto radio = f.session.attachFileRadio("plain");
    const ClientContext by = testing::client();
    const engine::CaptureID captureID =
        f.session.store->createCapture(radio.id, SessionFixture::center, SessionFixture::rate, by).id;
    // createChannel answers with the ID as text, so it is parsed back into the engine's type. The
    // result is dereferenced at once, since the text comes straight from the store.
    const auto channelID = *engine::ChannelID::fromString(
        f.session.store->createChannel(captureID, testing::nfmChannel(), by).channel_id());
    f.registry->subscribe(channelAudio(channelID));
    ASSERT_EQ(f.registry->streams().size(), 1u);

    StepGate gate;
    // Only the scope of a channel waits at the gate; a teardown of any other scope passes straight
    // through.
    f.afterTeardown = [&](const TeardownScope& scope) {
        if (std::holds_alternative<TeardownScope::Channel>(scope.value))
            gate.arrive();
    };
    auto destroying =
        std::async(std::launch::async, [&] { f.session.store->destroyChannel(channelID, by, false); });
    const StepGateOpener opener{gate};
    gate.awaitArrival();
    EXPECT_TRUE(f.registry->streams().empty());
    const auto refused = errorOf([&] { f.registry->subscribe(channelAudio(channelID)); });
    gate.open();
    destroying.get();

    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), "CHANNEL_NOT_FOUND");
    EXPECT_EQ(refused->target(), channelID.string());
    EXPECT_TRUE(f.registry->streams().empty());
    // The capture itself still takes streams.
    f.registry->subscribe(captureFFT(captureID));
    // The one stream is the FFT just opened, which shows that the refusal covered the channel and
    // not its capture.
    EXPECT_EQ(f.registry->streams().size(), 1u);
}

} // namespace
} // namespace corvane::server
