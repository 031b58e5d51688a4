// Runs against the fake librtlsdr (CORVANE_RTLSDR_LIBRARY), also under ThreadSanitizer.
#include "EngineCore/Devices/RTLSDRDevice.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "FakeRTLSDR.hpp"

namespace corvane::engine {
namespace {

using namespace std::chrono_literals;
using testing::FakeDongle;
using testing::fakeRTLSDR;

// Races starts, stops and lost streams against control calls on one RTLSDRDevice, with the fake
// library standing in for the dongle. Setup resets the fake to one default dongle, builds the
// device from its probe and opens it, so a test begins with one open handle. Stream callbacks and
// state changes arrive on other threads, hence the atomics. The fake's counts of read loops and
// handles show whether anything outlived a stop or the device.
class RTLSDRDeviceConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakeRTLSDR().reset({FakeDongle{}});
        radio = std::make_shared<RTLSDRDevice>(RTLSDRDevice::enumerate({}).at(0), DeviceID());
        radio->open();
    }
    void TearDown() override {
        radio.reset();
        // Waits instead of comparing at once, because the last reference, and with it the handle,
        // may be released on another thread.
        EXPECT_TRUE(fakeRTLSDR().waitForOpenHandles(0, 10s));
    }

    std::shared_ptr<RTLSDRDevice> radio;
};

TEST_F(RTLSDRDeviceConcurrencyTest, NoDeliveryAfterStopWhileControlsRun) {
    fakeRTLSDR().setBlocksPerStream(64);
    std::atomic<bool> stopped{false};
    std::atomic<int> late{0};
    std::atomic<bool> done{false};
    std::jthread controls([&] {
        while (!done.load()) {
            radio->tune(100'000'000);
            radio->setGain("TUNER", GainValue::db(20));
            (void)radio->descriptor();
            (void)radio->gains();
            (void)radio->settledGainDB("TUNER");
        }
    });
    for (int run = 0; run < 20; ++run) {
        stopped = false;
        radio->startStreaming(CaptureID(), [&](const SampleBuffer&, const SampleTime&) {
            // A block delivered while stopStreaming is still at work is allowed; only one that
            // arrives after it has returned finds the flag set.
            if (stopped.load()) {
                late.fetch_add(1);
            }
        });
        if (run % 2 == 0) {
            ASSERT_TRUE(fakeRTLSDR().waitForReadLoop(10s));
        }
        radio->stopStreaming(); // odd runs stop before the read loop may have begun
        stopped = true;
    }
    done = true;
    EXPECT_EQ(late.load(), 0);
    EXPECT_EQ(fakeRTLSDR().readLoopsRunning(), 0);
}

TEST_F(RTLSDRDeviceConcurrencyTest, AnUnaskedEndRacingAStopLeaksNothing) {
    std::atomic<int> disconnects{0};
    radio->setOnStateChange([&](DeviceState state) {
        if (state == DeviceState::disconnected) {
            disconnects.fetch_add(1);
        }
    });
    auto ignore = [](const SampleBuffer&, const SampleTime&) {};
    for (int run = 0; run < 20; ++run) {
        radio->setState(DeviceState::available);
        radio->startStreaming(CaptureID(), ignore);
        ASSERT_TRUE(fakeRTLSDR().waitForReadLoop(10s));
        std::jthread unplug([] { fakeRTLSDR().endStream(-5); });
        radio->stopStreaming();
        unplug.join();
        // Whichever came first, the stream is gone and a new one can start.
        radio->stopStreaming();
        EXPECT_EQ(fakeRTLSDR().readLoopsRunning(), 0);
    }
    // A run where the stop wins may report nothing, so only the upper bound of one report per run
    // holds.
    EXPECT_LE(disconnects.load(), 20);
    EXPECT_EQ(fakeRTLSDR().openHandles(), 1);
}

TEST_F(RTLSDRDeviceConcurrencyTest, TheLastReferenceMayDropOnTheStreamingThread) {
    // The callback owns the holder and the device owns the callback, so this cycle keeps the
    // device alive after radio.reset() until the callback empties the holder.
    auto holder = std::make_shared<std::shared_ptr<RTLSDRDevice>>(radio);
    std::weak_ptr<RTLSDRDevice> watch = radio;
    // The registry's callback would post elsewhere; this one lets go of the device on the spot.
    radio->setOnStateChange([holder](DeviceState) { holder->reset(); });
    radio->startStreaming(CaptureID(), [](const SampleBuffer&, const SampleTime&) {});
    ASSERT_TRUE(fakeRTLSDR().waitForReadLoop(10s));
    radio.reset();
    fakeRTLSDR().endStream(-5);
    ASSERT_TRUE(fakeRTLSDR().waitForOpenHandles(0, 10s));
    EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace corvane::engine
