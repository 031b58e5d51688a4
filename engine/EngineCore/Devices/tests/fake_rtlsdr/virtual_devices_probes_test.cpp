// Virtual radios that come and go while a hot-plug pass enumerates must not cost the pass its probes.

#include <gtest/gtest.h>

#include "../IQTestSupport.hpp"
#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"
#include "RegistryTestSupport.hpp"

namespace corvane::engine {
namespace {

// A registry poll runs while the scripted bus's enumeration callback attaches one file radio and
// detaches another, and the test then checks which drivers the registry lists.
TEST(VirtualDevicesDuringAPass, AttachAndDetachKeepTheProbes) {
    testing::TempDir dir;
    testing::writeCF32Pair(dir / "a", 10);
    testing::writeCF32Pair(dir / "b", 10);
    auto bus = std::make_shared<testing::ScriptedHackRFBus>();
    bus->setBoards({testing::board("0000000000000000457863dc2b5a1c5f")});
    auto registry = DefaultDeviceRegistry::create(std::nullopt, 10, true, bus);
    const auto kept = registry->attachFileDevice(dir / "a", false);
    bus->setDuringEnumeration([&] {
        registry->attachFileDevice(dir / "b", false);
        registry->detachVirtualDevice(kept.id);
    });
    registry->poll();
    std::vector<std::string> drivers;
    for (const auto& d : registry->devices())
        drivers.push_back(d.driver);
    std::sort(drivers.begin(), drivers.end());
    // Two file radios were attached and one detached, so one "file" remains; "hackrf" is there
    // only if the pass kept the board it enumerated.
    EXPECT_EQ(drivers, (std::vector<std::string>{"file", "hackrf"}));
    registry->stop();
}

} // namespace
} // namespace corvane::engine
