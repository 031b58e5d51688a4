#include "EngineCore/DSP/Levels/CaptureLevelMeter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace corvane::engine {
namespace {

// One writer publishing readings whose fields are tied to each other, one reader checking that it
// never sees a torn reading and that generations never go back.
TEST(CaptureLevelMeterConcurrency, OneWriterAndOneReaderNeverSeeATornReading) {
    CaptureLevelMeter meter;
    constexpr uint64_t kReadings = 20000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint64_t i = 1; i <= kReadings; ++i) {
            // Rate 4: every block of one sample publishes; sampleIndex = i, clipped = i % 2, peak = i / 2^20.
            meter.observe(static_cast<int64_t>(i % 2), static_cast<float>(i) / 1048576.0f, 1, i, 4);
        }
        done.store(true);
    });
    uint64_t lastGeneration = 0;
    uint64_t seen = 0;
    bool torn = false;
    while (!done.load() || seen < 1) {
        const auto latest = meter.read();
        if (!latest) {
            continue;
        }
        const CaptureLevelReading& r = latest->reading;
        torn = torn || r.totalSamples != 1 || r.clippedSamples != r.sampleIndex % 2 ||
               r.peak != static_cast<float>(r.sampleIndex) / 1048576.0f ||
               latest->generation != r.sampleIndex;
        EXPECT_GE(latest->generation, lastGeneration);
        lastGeneration = latest->generation;
        ++seen;
    }
    writer.join();
    EXPECT_FALSE(torn);
    const auto last = meter.read();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->generation, kReadings);
}

} // namespace
} // namespace corvane::engine
