/*
 * Two threads stop one playback device at once, first against a delivery that blocks, then against
 * a file that ends by itself. In the first test two semaphores park the stream inside its first
 * block, so both stops meet a live stream and the captured log tells how many gave up. The second
 * test repeats short rounds so that the end of the file can fall before, between or after the
 * stops.
 */
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <semaphore>
#include <thread>

#include "EngineCore/Devices/FilePlaybackDevice.hpp"
#include "EngineCore/Logging.hpp"
#include "IQTestSupport.hpp"
#include "PlaybackRecorder.hpp"

namespace corvane::engine {
namespace {

using namespace std::chrono_literals;

constexpr const char* stuckLine = "did not finish stopping within 3s";

// A delivery that blocks on its first block until the test lets it go.
struct StuckDelivery {
    std::binary_semaphore entered{0};
    std::binary_semaphore release{0};
    std::atomic<int> calls{0};

    SampleDelivery delivery() {
        return [this](const SampleBuffer&, const SampleTime&) {
            // fetch_add returns the old count, so only call 0 blocks; once it is let go, later
            // blocks pass straight through and the stream can wind down.
            if (calls.fetch_add(1) == 0) {
                entered.release();
                release.acquire();
            }
        };
    }
};

TEST(FilePlaybackConcurrency, SecondStopWaitsForTheFirst) {
    testing::TempDir dir;
    testing::writeCF32Pair(dir / "rec", 4 * FilePlaybackDevice::blockSize);
    ScopedLogCapture log(spdlog::level::err);
    StuckDelivery stuck;
    FilePlaybackDevice device(dir / "rec", true, false);
    device.startStreaming(CaptureID(), stuck.delivery());
    // Without this wait both stops could finish before the delivery blocks, and neither would log
    // the line.
    stuck.entered.acquire();

    // Whichever stop comes second gives up after 3 s while the delivery is stuck.
    auto first = std::async(std::launch::async, [&] { device.stopStreaming(); });
    auto second = std::async(std::launch::async, [&] { device.stopStreaming(); });
    ASSERT_TRUE(log.waitFor(stuckLine, 20s));
    bool oneReturned = false;
    for (int i = 0; i < 1000 && !oneReturned; ++i) {
        oneReturned = first.wait_for(10ms) == std::future_status::ready ||
                      second.wait_for(10ms) == std::future_status::ready;
    }
    EXPECT_TRUE(oneReturned) << "the second stop returns with the stream still live";
    // This has to come before the two get() calls: the stop still waiting needs the delivery to
    // return.
    stuck.release.release();
    first.get();
    second.get();
    EXPECT_EQ(log.count(stuckLine), 1u);
    EXPECT_EQ(log.count("IQ playback on " + (dir / "rec")), 1u);

    // The device is idle again: a new stream starts, and two stops of a free-running one both return.
    testing::PlaybackRecorder recorder;
    device.startStreaming(CaptureID(), recorder.delivery());
    ASSERT_TRUE(recorder.waitForBlocks(2));
    std::thread other([&] { device.stopStreaming(); });
    device.stopStreaming();
    other.join();
    EXPECT_EQ(log.count(stuckLine), 1u);
}

TEST(FilePlaybackConcurrency, StartsAndStopsRaceTheEndOfTheFile) {
    testing::TempDir dir;
    // 3000 frames are less than one block, so each stream is over almost at once.
    testing::writeCF32Pair(dir / "rec", 3000);
    testing::PlaybackRecorder recorder;
    FilePlaybackDevice device(dir / "rec", false, false);
    device.setOnStateChange(recorder.stateCallback());
    for (int round = 0; round < 50; ++round) {
        device.setState(DeviceState::available);
        device.startStreaming(CaptureID(), [](const SampleBuffer&, const SampleTime&) {});
        std::thread other([&] { device.stopStreaming(); });
        device.stopStreaming();
        other.join();
    }
    const auto states = recorder.states();
    // The number of states is left unchecked, since a stop may win before the end is reached.
    for (const auto state : states)
        EXPECT_EQ(state, DeviceState::disconnected);
}

} // namespace
} // namespace corvane::engine
