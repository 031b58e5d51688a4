#pragma once

// The devices tests' fixture: a store over a registry whose only USB radio is a scripted HackRF
// board, remembered endpoints in a temporary directory, an rtl_tcp server that streams, and event
// predicates. Header-only, as SessionTestSupport.hpp.

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneServer/RememberedDevices.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/Devices/tests/FakeHackRFLibrary.hpp"
#include "EngineCore/Devices/tests/FakeRTLTCPServer.hpp"
#include "SessionTestSupport.hpp"

namespace corvane::server::testing {

using engine::HackRFProbe;
using engine::testing::FakeHackRFLibrary;
using engine::testing::FakeRTLTCPServer;

inline constexpr std::uint64_t boardCenterHz = 100'000'000;

inline const HackRFProbe board{"0000000000000000457863dc2b5a1c5f", "HackRF One", true, std::nullopt};

// A store over a registry whose only USB radio is a scripted HackRF board, with the remembered
// endpoints in a temporary directory. The board hands over one transfer per receive run, so the
// capture's DSP idles. At the end the session shuts down, then the timers, then the registry.
struct DevicesFixture {
    DevicesFixture()
        : hackrf(std::make_shared<FakeHackRFLibrary>()), timers(std::make_shared<TimerService>()),
          registry(engine::DefaultDeviceRegistry::create(std::nullopt, 10, true, hackrf)),
          remembered(std::make_shared<RememberedDevices>(dir / "devices.json")),
          store(SessionStore::create(registry,
                                     DaemonInfo{"0.2.0", 4242, 1'700'000'000'000'000'000, "/tmp/s", 0},
                                     5'000'000'000, remembered, timers)) {
        engine::SinkFactory::setSilenced(true);
        engine::FFTPlanCache::setRigor(engine::FFTPlanCache::Rigor::estimate);
        hackrf->setTransfers({4096});
    }
    ~DevicesFixture() {
        store->shutdown();
        timers->stop();
        registry->stop();
    }
    DevicesFixture(const DevicesFixture&) = delete;
    DevicesFixture& operator=(const DevicesFixture&) = delete;

    // Plugs the board in (or, with false, pulls it out) and lets the registry notice.
    void plugBoard(bool present) {
        hackrf->setProbes(present ? std::vector<HackRFProbe>{board} : std::vector<HackRFProbe>{});
        registry->poll();
    }
    engine::DeviceDescriptor listedBoard() {
        for (const auto& device : registry->devices())
            if (device.driver == "hackrf")
                return device;
        throw std::runtime_error("the board is not listed");
    }
    std::optional<engine::DeviceDescriptor> sessionDevice(const engine::DeviceID& id) const {
        for (const auto& device : store->listDevices())
            if (device.id == id)
                return device;
        return std::nullopt;
    }
    std::string filePath(const std::string& name) {
        return writeIQFile(dir / name, SessionFixture::rate, SessionFixture::center);
    }
    std::vector<RememberedEndpoint> rememberedNow() const {
        // A fresh reader: what the file says, not the list in memory.
        return RememberedDevices(remembered->path()).list();
    }

    TempDir dir;
    std::shared_ptr<FakeHackRFLibrary> hackrf;
    std::shared_ptr<TimerService> timers;
    std::shared_ptr<engine::DefaultDeviceRegistry> registry;
    std::shared_ptr<RememberedDevices> remembered;
    std::shared_ptr<SessionStore> store;
};

// Who caused each event, anchors left out.
inline std::vector<std::string> causes(const std::vector<EventPtr>& events) {
    std::vector<std::string> out;
    for (const auto& event : events)
        if (event->body_case() != corvane::v1::Event::kAnchor)
            out.push_back(event->caused_by().client_id());
    return out;
}

inline bool isCapture(const corvane::v1::Event& event, corvane::v1::CaptureState state) {
    return event.has_capture() && event.capture().state() == state;
}

inline bool isDevice(const corvane::v1::Event& event, corvane::v1::DeviceState state) {
    return event.has_device() && event.device().state() == state;
}

// A server that keeps the link alive with mid-scale samples; the header comes headerDelay late.
inline FakeRTLTCPServer::Options
streamingServer(std::chrono::milliseconds headerDelay = std::chrono::milliseconds(0)) {
    FakeRTLTCPServer::Options options;
    options.samples = std::string(16384, '\x80');
    options.bytesPerSecond = 400'000;
    options.headerDelay = headerDelay;
    return options;
}

inline bool waitForAccepted(const FakeRTLTCPServer& server, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.accepted() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace corvane::server::testing
