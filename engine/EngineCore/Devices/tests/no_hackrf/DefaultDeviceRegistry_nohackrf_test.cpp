// Runs with CORVANE_HACKRF_LIBRARY=/nonexistent/libhackrf.so.0 and the real librtlsdr.
#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EngineCore/Logging.hpp"

namespace corvane::engine {
namespace {

TEST(DefaultDeviceRegistryWithoutHackRF, SaysOnceThatTheHackRFBackendIsMissing) {
    ScopedLogCapture log(spdlog::level::debug);
    auto registry = DefaultDeviceRegistry::create();
    registry->poll();
    if (!registry->devices().empty())
        GTEST_SKIP() << "a radio is attached to this machine";
    for (int pass = 1; pass < 20; ++pass)
        registry->poll();
    registry->start(); // a restart does not repeat the report
    registry->stop();
    registry->poll();

    std::vector<std::string> reports;
    for (const auto& line : log.lines()) {
        EXPECT_LT(line.level, spdlog::level::warn) << line.logger << ": " << line.message;
        if (line.message.find("HackRF backend unavailable") != std::string::npos) {
            EXPECT_EQ(line.level, spdlog::level::info);
            reports.push_back(line.message);
        }
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], ::testing::StartsWith("HackRF backend unavailable (/nonexistent/libhackrf.so.0"));
    EXPECT_THAT(reports[0], ::testing::EndsWith("); continuing without local HackRF hardware"));
    EXPECT_TRUE(registry->devices().empty());
}

} // namespace
} // namespace corvane::engine
