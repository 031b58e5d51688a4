#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "EngineCore/Devices/RTLTCPDevice.hpp"
#include "EngineCore/Logging.hpp"
#include "FakeRTLTCPServer.hpp"
#include "IQTestSupport.hpp"
#include "PlaybackRecorder.hpp"

namespace corvane::engine {
namespace {

using namespace std::chrono_literals;
using testing::FakeRTLTCPServer;
using Sent = std::vector<std::pair<std::uint8_t, std::uint32_t>>;

constexpr std::size_t blockBytes = 2 * RTLTCPDevice::blockSize;

// Four distinct blocks of cu8, repeated by the server.
FakeRTLTCPServer::Options streamingServer() {
    FakeRTLTCPServer::Options options;
    for (int block = 0; block < 4; ++block)
        options.samples.append(blockBytes, static_cast<char>(block * 50 + 1));
    return options;
}

TEST(RTLTCPConcurrency, BlocksFlowOnlyWhileArmedAndIndicesRestart) {
    FakeRTLTCPServer server(streamingServer());
    testing::PlaybackRecorder recorder;
    RTLTCPDevice device("127.0.0.1", server.port());
    device.open();
    // Unarmed, the stream is drained and dropped.
    ASSERT_TRUE(server.waitForBytesSent(20 * blockBytes));
    EXPECT_TRUE(recorder.blocks().empty());

    const CaptureID capture;
    device.startStreaming(capture, recorder.delivery());
    const auto busy = testing::errorOf([&] { device.startStreaming(CaptureID(), recorder.delivery()); });
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->code(), "DEVICE_BUSY");
    ASSERT_TRUE(recorder.waitForBlocks(3));
    device.stopStreaming();
    const std::size_t firstRun = recorder.blocks().size();
    device.startStreaming(capture, recorder.delivery());
    ASSERT_TRUE(recorder.waitForBlocks(firstRun + 2));
    device.stopStreaming();
    const auto blocks = recorder.blocks();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].count, RTLTCPDevice::blockSize);
        const std::uint64_t expected = (i < firstRun ? i : i - firstRun) * RTLTCPDevice::blockSize;
        EXPECT_EQ(blocks[i].index, expected) << i;
        // Whole blocks of the server's stream, never a shifted one.
        EXPECT_EQ(blocks[i].bytes.front(), blocks[i].bytes.back());
        EXPECT_EQ(blocks[i].bytes.front() % 50, 1);
    }
    device.close();
}

TEST(RTLTCPConcurrency, DroppedLinkDisconnectsOnceAndDeliversNoMore) {
    FakeRTLTCPServer server(streamingServer());
    ScopedLogCapture log(spdlog::level::warn);
    testing::PlaybackRecorder recorder;
    std::atomic<bool> disconnected{false};
    std::atomic<int> lateBlocks{0};
    RTLTCPDevice device("127.0.0.1", server.port());
    device.setOnStateChange([&](DeviceState state) {
        disconnected = true;
        recorder.stateCallback()(state);
    });
    device.open();
    device.startStreaming(CaptureID(), [&](const SampleBuffer& buffer, const SampleTime& time) {
        if (disconnected)
            ++lateBlocks;
        recorder.delivery()(buffer, time);
    });
    ASSERT_TRUE(recorder.waitForBlocks(2));
    server.dropLink();
    ASSERT_TRUE(recorder.waitForStates(1));
    const std::string line =
        "rtl_tcp 127.0.0.1:" + std::to_string(server.port()) + " link lost (peer closed)";
    ASSERT_TRUE(log.waitFor(line, 20s));
    EXPECT_EQ(log.count("link lost"), 1u);
    EXPECT_EQ(recorder.states(), (std::vector<DeviceState>{DeviceState::disconnected}));
    EXPECT_EQ(device.descriptor().state, DeviceState::disconnected);
    EXPECT_EQ(lateBlocks, 0);

    const auto tune = testing::errorOf([&] { device.tune(100'000'000); });
    ASSERT_TRUE(tune);
    EXPECT_EQ(tune->message(), "rtl_tcp device is not open");
    const auto arm = testing::errorOf([&] { device.startStreaming(CaptureID(), recorder.delivery()); });
    ASSERT_TRUE(arm);
    EXPECT_EQ(arm->code(), "DEVICE_DETACHED");
    device.close();
    EXPECT_EQ(recorder.states().size(), 1u);
}

TEST(RTLTCPConcurrency, ReconnectSendsTheRememberedSettingsAgain) {
    FakeRTLTCPServer server(streamingServer());
    testing::PlaybackRecorder recorder;
    RTLTCPDevice device("127.0.0.1", server.port());
    device.setOnStateChange(recorder.stateCallback());
    device.open();
    device.setSampleRate(1'024'000);
    device.tune(433'920'000);
    device.setGain("TUNER", GainValue::db(30));
    device.setFeature("bias_tee", FeatureValue(true));
    device.setFeature("ppm_correction", FeatureValue(std::int64_t{-7}));
    ASSERT_TRUE(server.waitForCommands(8));
    server.dropLink();
    ASSERT_TRUE(recorder.waitForStates(1));

    device.open();
    EXPECT_EQ(device.descriptor().state, DeviceState::available);
    ASSERT_TRUE(server.waitForCommands(8 + 6));
    EXPECT_EQ(server.commandsOf(2), (Sent{{2, 1'024'000},
                                          {1, 433'920'000},
                                          {3, 1},
                                          {4, 297},
                                          {14, 1},
                                          {5, static_cast<std::uint32_t>(-7)}}));
    device.startStreaming(CaptureID(), recorder.delivery());
    ASSERT_TRUE(recorder.waitForBlocks(1));
    EXPECT_EQ(recorder.blocks().front().index, 0u);
    device.close();
}

TEST(RTLTCPConcurrency, UnreadSocketBytesCountAsInFlight) {
    FakeRTLTCPServer server(streamingServer());
    RTLTCPDevice device("127.0.0.1", server.port());
    EXPECT_EQ(device.inFlightSamples(), RTLTCPDevice::queuedSamples);
    device.open();
    std::atomic<bool> release{false};
    device.startStreaming(CaptureID(), [&](const SampleBuffer&, const SampleTime&) {
        while (!release)
            std::this_thread::sleep_for(1ms); // a reader that has fallen behind
    });
    // With the reader held, the kernel's receive buffer fills with samples from the old centre.
    // How much it holds is the kernel's choice (a small window can stop it under a block), so
    // any unread byte past the device's own queue is the sign.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (device.inFlightSamples() <= RTLTCPDevice::queuedSamples &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_GT(device.inFlightSamples(), RTLTCPDevice::queuedSamples);
    release = true;
    device.close();
    EXPECT_EQ(device.inFlightSamples(), RTLTCPDevice::queuedSamples);
}

TEST(RTLTCPConcurrency, CloseWhileArmedReturnsAfterTheReader) {
    FakeRTLTCPServer server(streamingServer());
    for (int round = 0; round < 5; ++round) {
        std::atomic<bool> closed{false};
        std::atomic<int> afterClose{0};
        std::atomic<int> delivered{0};
        RTLTCPDevice device("127.0.0.1", server.port());
        device.open();
        device.startStreaming(CaptureID(), [&](const SampleBuffer&, const SampleTime&) {
            std::this_thread::sleep_for(1ms); // widens the window for a late delivery
            if (closed)
                ++afterClose;
            ++delivered;
        });
        while (delivered == 0)
            std::this_thread::sleep_for(1ms);
        device.close();
        closed = true;
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ(afterClose, 0);
        device.close(); // a second close does nothing
        // The same object arms again after a new open.
        device.open();
        device.startStreaming(CaptureID(), [](const SampleBuffer&, const SampleTime&) {});
        device.stopStreaming();
    }
}

} // namespace
} // namespace corvane::engine
