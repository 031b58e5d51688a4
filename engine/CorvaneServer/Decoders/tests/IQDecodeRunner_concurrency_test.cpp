#include "CorvaneServer/Decoders/IQDecodeRunner.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Decoders/tests/DecodeTestSupport.hpp"
#include "CorvaneServer/Decoders/tests/IQTestSupport.hpp"
#include "TempDir.hpp"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;

// Two stops race each other, the capture's thread writing blocks, the drain and plug-ins that come
// and go: the capture is given back once, the tap is off it, and nothing is said after the stops.
TEST(IQDecodeRunnerConcurrency, StopsRaceTheCaptureTheDrainAndRestartingPlugIns) {
    corvane::testing::TempDir dir{"corv-iqrace"};
    struct Case {
        std::string body;
        std::chrono::milliseconds stopAfter;
    };
    const std::vector<Case> cases = {
        {"head -c 400000 >/dev/null", 0ms}, // reads some frames, exits, comes back
        {"head -c 400000 >/dev/null", 150ms},
        {"exec cat >/dev/null", 80ms}, // keeps reading
        {"sleep 0.05", 120ms},         // reads nothing, its pipe fills
        {"exit 1", 60ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto capture = std::make_shared<testing::FakeCapture>();
        const auto lease = std::make_shared<testing::FakeIQLease>(capture);
        testing::Reports reports;
        IQDecodeRunner::Config config;
        config.installed = testing::iqDecoder(testing::scriptDecoder(dir.path(), "race", c.body));
        config.lease = lease;
        config.sink = std::make_shared<testing::CollectingSink>();
        config.onStatus = reports.callback();
        config.sleeper = [](std::chrono::steady_clock::duration, std::stop_token) {
            std::this_thread::sleep_for(5ms);
        };
        const auto runner = IQDecodeRunner::create(std::move(config));
        std::jthread blocks([&capture](std::stop_token stop) {
            for (std::uint64_t at = 0; !stop.stop_requested(); at += 16'384) {
                capture->writeBlock(at, 16'384, 0.1F);
                std::this_thread::sleep_for(2ms);
            }
        });
        runner->start();
        std::this_thread::sleep_for(c.stopAfter);
        std::jthread first([&] { runner->stop("cancelled"); });
        std::jthread second([&] { runner->stop("restart"); });
        first.join();
        second.join();
        const std::size_t said = reports.items().size();
        std::this_thread::sleep_for(100ms);
        blocks.request_stop();
        blocks.join();
        EXPECT_EQ(reports.items().size(), said);
        EXPECT_EQ(lease->releases.load(), 1);
        EXPECT_EQ(capture->taps(), 0u);
    }
}

} // namespace
} // namespace corvane::server
