// The registry's virtual radios: IQ files and rtl_tcp remotes against the fake
// server, and the reconnection of remotes whose link dropped. Every pass is
// driven by poll().

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"
#include "EngineCore/Devices/RTLTCPDevice.hpp"
#include "FakeHackRFLibrary.hpp"
#include "FakeRTLTCPServer.hpp"
#include "IQTestSupport.hpp"
#include "RefusingThreadStart.hpp"
#include "ThrownError.hpp"

namespace corvane::engine {
namespace {

using namespace std::chrono_literals;
using testing::FakeRTLTCPServer;

std::shared_ptr<DefaultDeviceRegistry> registryWithoutHardware() {
    return DefaultDeviceRegistry::create(std::nullopt, 10, false);
}

// Every event already published, waiting a little for stragglers.
std::vector<DeviceEvent> drain(DeviceEventSubscription& events, std::chrono::milliseconds wait = 50ms) {
    std::vector<DeviceEvent> out;
    while (auto event = events.pop(wait))
        out.push_back(*event);
    return out;
}

std::optional<DeviceEvent> next(DeviceEventSubscription& events, std::chrono::milliseconds wait = 20s) {
    return events.pop(wait);
}

// A remote opened against `server` and listed, then cut off: the registry sees
// it disconnected.
struct DroppedRemote {
    std::shared_ptr<RTLTCPDevice> device;
    DeviceID id;
};

DroppedRemote attachAndDrop(DefaultDeviceRegistry& registry, DeviceEventSubscription& events,
                            std::unique_ptr<FakeRTLTCPServer>& server) {
    auto device = std::make_shared<RTLTCPDevice>("127.0.0.1", server->port());
    device->open();
    const auto attachment = registry.attachVirtualDevice(device, VirtualDeviceOrigin::operatorFlag);
    EXPECT_EQ(next(events)->kind, DeviceEvent::Kind::arrived);
    server.reset(); // the server goes away; the reader sees its peer close
    const auto changed = next(events);
    EXPECT_TRUE(changed && changed->kind == DeviceEvent::Kind::changed &&
                changed->descriptor->state == DeviceState::disconnected);
    return {device, attachment.descriptor.id};
}

FakeRTLTCPServer::Options onPort(std::uint16_t port) {
    FakeRTLTCPServer::Options options;
    options.port = port;
    return options;
}

TEST(VirtualDevices, FileAttachedTwiceIsOneRadioWithAStableIdentifier) {
    testing::TempDir dir;
    testing::writeCF32Pair(dir / "rec", 100);
    auto registry = registryWithoutHardware();
    auto events = registry->events();
    const auto first = registry->attachFileDevice(dir / "rec.cf32", true);
    const auto second = registry->attachFileDevice(dir / "rec.cf32", false);
    EXPECT_EQ(second, first);
    auto seen = drain(events);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], DeviceEvent::arrived(first));
    EXPECT_EQ(first.driver, "file");
    EXPECT_EQ(first.id.string().rfind("dev_", 0), 0u);
    EXPECT_EQ(registry->device(first.id)->descriptor().id, first.id) << "the radio carries the listed id";
    EXPECT_TRUE(registry->isDetachableVirtualDevice(first.id));
    EXPECT_EQ(registry->virtualDeviceOrigin(first.id), VirtualDeviceOrigin::client);

    registry->detachVirtualDevice(first.id);
    EXPECT_EQ(drain(events), (std::vector<DeviceEvent>{DeviceEvent::removed(first.id)}));
    EXPECT_TRUE(registry->devices().empty());
    EXPECT_FALSE(registry->isDetachableVirtualDevice(first.id));
    EXPECT_FALSE(registry->virtualDeviceOrigin(first.id));

    const auto again = registry->attachFileDevice(dir / "rec.cf32", true);
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(drain(events), (std::vector<DeviceEvent>{DeviceEvent::arrived(again)}));

    const auto bad = testing::errorOf([&] { registry->attachFileDevice(dir / "absent", true); });
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->message(), "cannot stat sidecar: No such file or directory");
    EXPECT_TRUE(drain(events).empty());
    registry->stop();
}

// A remote as the registry sees it: its endpoint, and how often it was closed.
class CountingRemote final : public VirtualDevice {
public:
    DeviceDescriptor descriptor() const override {
        std::lock_guard guard(mutex_);
        return descriptor_;
    }
    std::vector<GainState> gains() const override { return {}; }
    void open() override {}
    void close() noexcept override { ++closes; }
    void tune(std::uint64_t) override {}
    void setSampleRate(std::uint64_t) override {}
    void setGain(const std::string&, const GainValue&) override {}
    void startStreaming(const CaptureID&, SampleDelivery) override {}
    void stopStreaming() noexcept override {}
    void assignID(const DeviceID& id) override {
        std::lock_guard guard(mutex_);
        descriptor_.id = id;
    }
    void setState(DeviceState state) override {
        std::lock_guard guard(mutex_);
        descriptor_.state = state;
    }
    void setOnStateChange(DeviceStateCallback) override {}

    std::atomic<int> closes{0};

private:
    mutable std::mutex mutex_;
    DeviceDescriptor descriptor_ = [] {
        DeviceDescriptor d;
        d.driver = "rtltcp";
        d.model = "rtl_tcp 127.0.0.1:1234 (R820T)";
        d.serial = "127.0.0.1:1234";
        return d;
    }();
};

TEST(VirtualDevices, ClientAttachingAnOperatorRemoteClaimsIt) {
    auto registry = registryWithoutHardware();
    auto listed = std::make_shared<CountingRemote>();
    const auto original = registry->attachVirtualDevice(listed, VirtualDeviceOrigin::operatorFlag);
    EXPECT_FALSE(original.alreadyHosted);
    EXPECT_EQ(listed->descriptor().id, original.descriptor.id) << "the radio carries the listed id";
    auto events = registry->events();

    // The same endpoint from the operator again: the new object is closed, the
    // origin stays.
    auto again = std::make_shared<CountingRemote>();
    EXPECT_EQ(registry->attachVirtualDevice(again, VirtualDeviceOrigin::operatorFlag),
              (VirtualAttachment{original.descriptor, true}));
    EXPECT_EQ(registry->virtualDeviceOrigin(original.descriptor.id), VirtualDeviceOrigin::operatorFlag);

    auto fromClient = std::make_shared<CountingRemote>();
    EXPECT_EQ(registry->attachVirtualDevice(fromClient), (VirtualAttachment{original.descriptor, true}));
    EXPECT_EQ(registry->virtualDeviceOrigin(original.descriptor.id), VirtualDeviceOrigin::client);
    EXPECT_EQ(again->closes, 1);
    EXPECT_EQ(fromClient->closes, 1);
    EXPECT_EQ(listed->closes, 0);
    // Handing over the listed object itself closes nothing.
    EXPECT_TRUE(registry->attachVirtualDevice(listed).alreadyHosted);
    EXPECT_EQ(listed->closes, 0);
    EXPECT_TRUE(drain(events).empty()) << "no event for any of it";
    EXPECT_EQ(registry->device(original.descriptor.id), listed);

    registry->detachVirtualDevice(original.descriptor.id);
    EXPECT_EQ(listed->closes, 1) << "detaching closes the radio";
    EXPECT_EQ(drain(events), (std::vector<DeviceEvent>{DeviceEvent::removed(original.descriptor.id)}));
    // Attached again it keeps its identifier; a client's claim of an operator
    // remote needs no attach.
    auto back = std::make_shared<CountingRemote>();
    EXPECT_EQ(registry->attachVirtualDevice(back, VirtualDeviceOrigin::operatorFlag).descriptor.id,
              original.descriptor.id);
    registry->claimVirtualDevice(original.descriptor.id);
    EXPECT_EQ(registry->virtualDeviceOrigin(original.descriptor.id), VirtualDeviceOrigin::client);
    registry->stop();
}

TEST(VirtualDevices, ClaimAndQueriesLeaveUSBRadiosAlone) {
    auto hackrf = std::make_shared<testing::FakeHackRFLibrary>();
    hackrf->setProbes({HackRFProbe{"0000000000000000457863dc2b5a1c5f", "HackRF One", true, std::nullopt}});
    auto registry = DefaultDeviceRegistry::create(std::nullopt, 10, true, hackrf);
    registry->poll();
    const auto listed = registry->devices();
    const auto board =
        std::find_if(listed.begin(), listed.end(), [](const auto& d) { return d.driver == "hackrf"; });
    ASSERT_NE(board, listed.end());
    for (const DeviceID& id : {board->id, DeviceID()}) {
        const auto error = testing::errorOf([&] { registry->detachVirtualDevice(id); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), "DEVICE_NOT_FOUND");
        EXPECT_EQ(error->message(), "no such device");
        EXPECT_EQ(error->target(), id.string());
        EXPECT_FALSE(registry->isDetachableVirtualDevice(id));
        EXPECT_FALSE(registry->virtualDeviceOrigin(id));
        registry->claimVirtualDevice(id);
    }
    EXPECT_EQ(registry->devices(), listed);
    registry->stop();
}

TEST(VirtualDevices, ADownRemoteIsRetriedOncePerPassAndArrivesWhenItsServerReturns) {
    auto server = std::make_unique<FakeRTLTCPServer>(FakeRTLTCPServer::Options{});
    const std::uint16_t port = server->port();
    auto registry = registryWithoutHardware();
    auto events = registry->events();
    const auto remote = attachAndDrop(*registry, events, server);

    // A server that accepts and never answers holds one attempt for 5 s: passes
    // meanwhile start no other.
    auto stalled = onPort(port);
    stalled.stall = true;
    server = std::make_unique<FakeRTLTCPServer>(stalled);
    for (int pass = 0; pass < 5; ++pass)
        registry->poll();
    ASSERT_TRUE(server->waitForClosed(1, 30s)) << "the attempt gave up on the silent server";
    EXPECT_EQ(server->accepted(), 1);
    server.reset();

    // Back for real: the first attempt that reaches it succeeds, and the radio
    // arrives again.
    server = std::make_unique<FakeRTLTCPServer>(onPort(port));
    std::optional<DeviceEvent> arrived;
    for (int pass = 0; pass < 200 && !arrived; ++pass) {
        registry->poll();
        arrived = next(events, 50ms);
    }
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->kind, DeviceEvent::Kind::arrived);
    EXPECT_EQ(arrived->id, remote.id);
    EXPECT_EQ(arrived->descriptor->state, DeviceState::available);
    EXPECT_EQ(server->accepted(), 1);
    ASSERT_TRUE(server->waitForCommands(2));
    for (int pass = 0; pass < 3; ++pass)
        registry->poll();
    EXPECT_TRUE(drain(events).empty()) << "an available remote is left alone";
    EXPECT_EQ(server->accepted(), 1);
    registry->stop();
}

// A remote listed and cut off, and its server back on the same port.
struct ReturningRemote {
    ReturningRemote() {
        server = std::make_unique<FakeRTLTCPServer>(FakeRTLTCPServer::Options{});
        const std::uint16_t port = server->port();
        remote = attachAndDrop(*registry, events, server);
        server = std::make_unique<FakeRTLTCPServer>(onPort(port));
    }

    std::shared_ptr<DefaultDeviceRegistry> registry = registryWithoutHardware();
    DeviceEventSubscription events = registry->events();
    std::unique_ptr<FakeRTLTCPServer> server;
    DroppedRemote remote;
};

TEST(VirtualDevices, WithoutHardwareEnumerationTheLoopStillReconnectsRemotes) {
    ReturningRemote back;
    auto& [registry, events, server, remote] = back;
    registry->start();
    // No USB radio is looked for, but the loop's passes bring the remote back.
    std::optional<DeviceEvent> arrived;
    for (int i = 0; i < 600 && !arrived; ++i)
        arrived = next(events, 50ms);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->kind, DeviceEvent::Kind::arrived);
    EXPECT_EQ(arrived->id, remote.id);
    ASSERT_EQ(registry->devices().size(), 1u) << "only the remote is listed";
    registry->stop();
}

// A dropped remote whose server is back on its port but answers `headerDelay` late; one pass has
// started the reconnect attempt and the server has accepted it.
struct SlowReconnect {
    explicit SlowReconnect(std::chrono::milliseconds headerDelay) {
        server = std::make_unique<FakeRTLTCPServer>(FakeRTLTCPServer::Options{});
        const std::uint16_t port = server->port();
        remote = attachAndDrop(*registry, events, server);
        auto slow = onPort(port);
        slow.headerDelay = headerDelay;
        slow.samples.assign(1 << 16, '\x80'); // keeps the link busy, so only a close can end it
        server = std::make_unique<FakeRTLTCPServer>(slow);
        registry->poll();
        while (server->accepted() == 0)
            std::this_thread::sleep_for(1ms);
    }

    std::shared_ptr<DefaultDeviceRegistry> registry = registryWithoutHardware();
    DeviceEventSubscription events = registry->events();
    std::unique_ptr<FakeRTLTCPServer> server;
    DroppedRemote remote;
};

TEST(VirtualDevices, ALateReconnectOfADetachedRemoteIsClosed) {
    SlowReconnect late(500ms);
    late.registry->detachVirtualDevice(late.remote.id);
    // The open completes after the detach; the registry closes what it opened.
    ASSERT_TRUE(late.server->waitForCommands(2)) << "the late open went through";
    EXPECT_TRUE(late.server->waitForClosed(1, 4s));
    EXPECT_EQ(drain(late.events), (std::vector<DeviceEvent>{DeviceEvent::removed(late.remote.id)}));
    EXPECT_TRUE(testing::errorOf([&] { late.remote.device->tune(100'000'000); }));
    late.registry->stop();
}

// The reconnect attempt's thread cannot start: the remote is not left marked as being reconnected, so
// a later pass tries again and it arrives.
TEST(VirtualDevices, AReconnectWhoseThreadCannotStartIsTriedAgainByALaterPass) {
    ReturningRemote back;
    auto& [registry, events, server, remote] = back;
    registry->setThreadStart(testing::refusingFirstJ(1));
    EXPECT_NO_THROW(registry->poll()) << "a pass ends at a refused attempt";
    EXPECT_EQ(server->accepted(), 0);
    std::optional<DeviceEvent> arrived;
    for (int pass = 0; pass < 200 && !arrived; ++pass) {
        registry->poll();
        arrived = next(events, 50ms);
    }
    ASSERT_TRUE(arrived) << "the remote is never tried again";
    EXPECT_EQ(arrived->kind, DeviceEvent::Kind::arrived);
    EXPECT_EQ(arrived->id, remote.id);
    registry->stop();
}

// The poll loop's thread cannot start: the start fails in words, the registry is not left started,
// and a later start runs the loop.
TEST(VirtualDevices, APollLoopThatCannotStartLeavesTheRegistryStopped) {
    auto registry = registryWithoutHardware();
    registry->setThreadStart(testing::refusingFirstJ(1));
    const EngineError refused = testing::thrownError([&] { registry->start(); });
    EXPECT_EQ(refused.code(), "INTERNAL");
    EXPECT_EQ(refused.message(), "device poll thread could not start: Resource temporarily unavailable");
    EXPECT_FALSE(registry->started());
    registry->start();
    EXPECT_TRUE(registry->started());
    registry->stop();
}

TEST(VirtualDevices, StopWaitsForAttemptsUnderWay) {
    SlowReconnect slow(300ms);
    slow.registry->stop();
    // The attempt ended inside stop() and its outcome was applied before the worker stopped.
    EXPECT_EQ(slow.remote.device->descriptor().state, DeviceState::available);
    const auto listed = slow.registry->devices();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].state, DeviceState::available);
}

} // namespace
} // namespace corvane::engine
