// The real driver libraries on a machine without radios (CI, build machines).
#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "EngineCore/Logging.hpp"

namespace corvane::engine {
namespace {

using namespace std::chrono_literals;

// Subscribing before the first pass means an event from any of the twenty passes would still be
// waiting at the end. The log is captured from debug level up, and each line must stay below
// warning.
TEST(DefaultDeviceRegistrySystem, PassesWithoutRadiosListNothingAndWarnAboutNothing) {
    ScopedLogCapture log(spdlog::level::debug);
    auto registry = DefaultDeviceRegistry::create();
    auto events = registry->events();
    registry->poll();
    if (!registry->devices().empty())
        GTEST_SKIP() << "a radio is attached to this machine";
    // Starts at 1 because the pass above was the first. Repeating it shows that later passes stay
    // as quiet.
    for (int pass = 1; pass < 20; ++pass)
        registry->poll();

    EXPECT_TRUE(registry->devices().empty());
    EXPECT_FALSE(events.pop(0ms).has_value());
    for (const auto& line : log.lines())
        EXPECT_LT(line.level, spdlog::level::warn) << line.logger << ": " << line.message;
}

} // namespace
} // namespace corvane::engine
