// Plays through the machine's real output; skipped where PortAudio finds none or ALSA names no default.
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Sinks/CoreAudioSink.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace corvane::engine {
namespace {

std::unique_ptr<CoreAudioSink> openOrSkip(std::uint32_t rate, double volume) {
    try {
        return std::make_unique<CoreAudioSink>(rate, volume);
    } catch (const EngineError& error) {
        if (error.code() == EngineError::Code::deviceIO) {
            EXPECT_EQ(error.message().rfind("PortAudio stream start failed: ", 0), 0u) << error.message();
            EXPECT_EQ(error.target().rfind("sink_", 0), 0u);
            return nullptr;
        }
        if (error.code() == EngineError::Code::platformUnsupported) {
            return nullptr;
        }
        throw;
    }
}

TEST(CoreAudioSinkDevice, PlaysAndCloses) {
    auto sink = openOrSkip(48000, 0.5);
    if (!sink) {
        GTEST_SKIP() << "no audio output device";
    }
    EXPECT_EQ(sink->rate(), 48000u);
    EXPECT_EQ(sink->ring()->capacity(), sink->deviceRate() / 2);
    EXPECT_DOUBLE_EQ(sink->volume(), 0.5);
    for (double v : {-0.5, 2.0, std::numeric_limits<double>::quiet_NaN()}) {
        sink->setVolume(v);
        EXPECT_EQ(sink->volume(), v >= 1 ? 1.0 : 0.0);
    }
    // A cf32 block changes nothing; f32 lands in the ring.
    std::vector<float> block(960, 0.1f);
    sink->write(SampleBuffer{block.data(), 480, SampleFormat::cf32}, SampleTime{CaptureID(), 0});
    EXPECT_EQ(sink->ring()->dropped(), 0);
    sink->write(SampleBuffer{block.data(), 960, SampleFormat::f32}, SampleTime{CaptureID(), 0});
    // The stream drains the ring and, once it is empty, counts underruns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sink->underruns() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(sink->underruns(), 0u);
    sink->close();
    sink->close();
    sink->write(SampleBuffer{block.data(), 960, SampleFormat::f32}, SampleTime{CaptureID(), 0});
}

} // namespace
} // namespace corvane::engine
