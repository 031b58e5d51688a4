// Runs against the fake librtlsdr (CORVANE_RTLSDR_LIBRARY) and a scripted HackRF library, with the
// registry's own poll loop and worker running.
#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EngineCore/EngineError.hpp"
#include "FakeRTLSDR.hpp"
#include "RegistryTestSupport.hpp"

namespace corvane::engine {
namespace {

using namespace std::chrono_literals;
using testing::board;
using testing::dongle;
using testing::drain;
using testing::fakeRTLSDR;
using testing::onlyDevice;
using testing::ScriptedHackRFBus;

// The registry is never started here, so no timed pass can mix its own changes into the sequence
// of reports.
TEST(DefaultDeviceRegistryConcurrency, StateReportsAreAppliedInTheOrderTheRadioMadeThem) {
    fakeRTLSDR().reset({dongle("A")});
    auto registry =
        DefaultDeviceRegistry::create(std::nullopt, 1000, true, std::make_shared<ScriptedHackRFBus>());
    registry->poll();
    auto id = onlyDevice(*registry).id;
    // Subscribing after the pass keeps the dongle's arrival out of the queue, so the first event
    // popped belongs to the first report.
    auto events = registry->events();

    constexpr int reports = 400;
    auto report = registry->stateChangeCallback(id);
    std::thread radio([&] {
        // The states alternate because a report of the state already listed publishes nothing.
        // Starting from available, report 0 says disconnected and report 1 available, so 400
        // reports give exactly 400 events.
        for (int i = 0; i < reports; ++i)
            report(i % 2 == 0 ? DeviceState::disconnected : DeviceState::available);
    });
    std::vector<DeviceState> seen;
    while (seen.size() < reports) {
        auto event = events.pop(10s);
        ASSERT_TRUE(event) << "after " << seen.size() << " events";
        seen.push_back(event->descriptor->state);
    }
    radio.join();
    for (int i = 0; i < reports; ++i)
        ASSERT_EQ(seen[i], i % 2 == 0 ? DeviceState::disconnected : DeviceState::available) << i;
    // The last report is number 399, an odd one, so the dongle ends as available.
    EXPECT_EQ(onlyDevice(*registry).state, DeviceState::available);
    registry->stop();
}

TEST(DefaultDeviceRegistryConcurrency, OperationsRunSafelyBesideThePollLoop) {
    fakeRTLSDR().reset({dongle("A"), dongle("B")});
    auto hackrf = std::make_shared<ScriptedHackRFBus>();
    hackrf->setBoards({board("HRF1")});
    auto registry = DefaultDeviceRegistry::create(std::nullopt, 10, true, hackrf);
    auto events = registry->events();
    registry->start();
    int arrivals = 0;
    // The callers index into the device list, so both dongles and the board must be listed first;
    // a modulo by an empty list's size would be undefined.
    while (arrivals < 3) {
        auto event = events.pop(10s);
        ASSERT_TRUE(event);
        arrivals += event->kind == DeviceEvent::Kind::arrived;
    }

    // Keeps emptying the subscription while the callers publish. Its loop ends when the
    // subscription does, which is why stop() has to come before reader.join().
    std::thread reader([&] {
        while (!events.ended())
            events.pop(50ms);
    });
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                auto devices = registry->devices();
                // The radio cycles with period 3 and the operation with period 4, so within 12
                // iterations each caller tries each operation on each radio. Caller 1 at i = 4,
                // for example, takes radio 5 % 3 = 2 with operation 0.
                const auto& pick = devices[(t + i) % devices.size()];
                try {
                    switch (i % 4) {
                    case 0:
                        registry->markInUse(pick.id, true);
                        break;
                    case 1:
                        registry->markHeldExternally(pick.id);
                        break;
                    case 2:
                        registry->markInUse(pick.id, false);
                        break;
                    default:
                        registry->stateChangeCallback(pick.id)(DeviceState::available);
                    }
                } catch (const EngineError&) {
                    // DEVICE_DETACHED is fine here: another caller's report may have come first.
                }
                if (registry->device(pick.id) == nullptr)
                    ADD_FAILURE() << "a listed radio vanished";
            }
        });
    for (auto& caller : callers)
        caller.join();
    registry->stop();
    reader.join();
    EXPECT_TRUE(events.ended());
    EXPECT_EQ(registry->devices().size(), 3u);
}

// The poll loop holds the registry only during a pass; when the last other reference goes meanwhile,
// the registry ends on the poll thread, which must detach itself rather than join.
TEST(DefaultDeviceRegistryConcurrency, TheLastReferenceMayDropOnThePollThread) {
    fakeRTLSDR().reset({});
    struct Handshake {
        std::promise<void> inPass;
        std::promise<void> released;
        std::atomic<bool> first{true};
    };
    // Shared with the enumeration hook, so the promises stay alive for as long as the hook does,
    // even if an assertion ends the test early.
    auto handshake = std::make_shared<Handshake>();
    auto inPass = handshake->inPass.get_future();
    auto hackrf = std::make_shared<ScriptedHackRFBus>();
    // share() turns the move-only future into one that can be copied, which keeps the whole lambda
    // copyable.
    hackrf->setDuringEnumeration([handshake, released = handshake->released.get_future().share()] {
        // Later passes return at once: a second set_value() on the same promise would throw.
        if (!handshake->first.exchange(false))
            return;
        handshake->inPass.set_value();
        released.wait();
    });
    auto registry = DefaultDeviceRegistry::create(std::nullopt, 10, true, hackrf);
    auto events = registry->events();
    std::weak_ptr<DefaultDeviceRegistry> watch = registry;
    registry->start();
    // Waiting for the hook proves that the poll thread is inside a pass and holds its own
    // reference. Dropping ours earlier could destroy the registry on this thread and miss the case
    // under test.
    ASSERT_EQ(inPass.wait_for(10s), std::future_status::ready);
    registry.reset(); // only the poll thread holds it now
    handshake->released.set_value();

    EXPECT_FALSE(events.pop(10s).has_value());
    EXPECT_TRUE(events.ended()) << "the destructor ended the subscriptions";
    // The strong count reaches zero before the destructor runs, so once the subscription has ended
    // the weak pointer must already be expired.
    EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace corvane::engine
