// Also runs under ThreadSanitizer.
#include "EngineCore/Devices/HackRFDevice.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "FakeHackRFLibrary.hpp"

namespace corvane::engine {
namespace {

using namespace std::chrono_literals;
using testing::FakeHackRFLibrary;

// Controls run against a streaming board while captures start and stop, to show that no block
// arrives once stopStreaming has returned. The flag stopped is raised only after that return, so a
// callback that reads it as true counts as late.
TEST(HackRFDeviceConcurrency, NoDeliveryAfterStopWhileControlsRun) {
    auto library = std::make_shared<FakeHackRFLibrary>();
    auto board =
        std::make_shared<HackRFDevice>(HackRFProbe{"s", "HackRF One", true, {}}, DeviceID(), library);
    board->open();
    std::atomic<bool> stopped{false};
    std::atomic<int> late{0};
    std::atomic<std::uint64_t> delivered{0};
    std::atomic<bool> done{false};
    // Tunes, sets a gain and reads state without pause, so these calls overlap the starts,
    // deliveries and stops of the runs below.
    std::jthread controls([&] {
        while (!done.load()) {
            board->tune(100'000'000);
            board->setGain("VGA", GainValue::db(30));
            (void)board->descriptor();
            (void)board->gains();
        }
    });
    for (int run = 0; run < 20; ++run) {
        // Cleared before the stream starts, or the first blocks of this run would be counted as
        // late.
        stopped = false;
        std::uint64_t before = library->transfersHandedOver();
        board->startStreaming(CaptureID(), [&](const SampleBuffer&, const SampleTime&) {
            if (stopped.load()) {
                late.fetch_add(1);
            }
            delivered.fetch_add(1);
        });
        ASSERT_TRUE(library->waitForTransfers(3, 10s)) << before;
        board->stopStreaming();
        stopped = true;
    }
    done = true;
    controls.join();
    EXPECT_EQ(late.load(), 0);
    // 20 runs, each waiting for three transfers, make at least 60 deliveries. Without this check
    // the test would pass with no block delivered at all.
    EXPECT_GE(delivered.load(), 60u);
    board->close();
    EXPECT_EQ(library->openHandles(), 0);
}

// stopStreaming and close race on one streaming board. Whichever gets there first, the board must
// end up closed and ready for the next run to open.
TEST(HackRFDeviceConcurrency, StopAndCloseFromTwoThreads) {
    auto library = std::make_shared<FakeHackRFLibrary>();
    auto board =
        std::make_shared<HackRFDevice>(HackRFProbe{"s", "HackRF One", true, {}}, DeviceID(), library);
    for (int run = 0; run < 20; ++run) {
        board->open();
        board->startStreaming(CaptureID(), [](const SampleBuffer&, const SampleTime&) {});
        ASSERT_TRUE(library->waitForTransfers(1, 10s));
        std::jthread stopper([&] { board->stopStreaming(); });
        board->close();
        stopper.join();
        EXPECT_EQ(library->openHandles(), 0);
    }
    // 20 runs must give exactly 20 stops: the two racing calls may not both stop the same stream,
    // and neither may leave it running.
    int stops = 0;
    for (const std::string& call : library->calls()) {
        stops += call == "stopReceiving" ? 1 : 0;
    }
    EXPECT_EQ(stops, 20);
}

} // namespace
} // namespace corvane::engine
