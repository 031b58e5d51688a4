#include "CorvaneServer/Bulk/FFTFrameSink.hpp"
#include "CorvaneServer/Bulk/FrameRing.hpp"
#include "CorvaneServer/Bulk/IQFrameTap.hpp"
#include "CorvaneServer/Bulk/PersistenceFrameSink.hpp"
#include "EngineCore/Capture/CaptureDSPCore.hpp"
#include "EngineCore/DSP/Spectrum/FFTPlanCache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace corvane::server {
namespace {

using engine::CaptureID;
using engine::SampleBuffer;
using engine::SampleFormat;
using engine::SampleTime;

std::vector<FrameRing::Popped> drain(FrameRing& ring) {
    std::vector<FrameRing::Popped> frames;
    while (auto frame = ring.pop())
        frames.push_back(std::move(*frame));
    return frames;
}

std::vector<float> floatsOf(const std::vector<std::byte>& payload) {
    std::vector<float> values(payload.size() / sizeof(float));
    std::memcpy(values.data(), payload.data(), values.size() * sizeof(float));
    return values;
}

// --- IQ tap ---

TEST(IQFrameTap, KeepsWholeBlocksCutToTheSlot) {
    struct Case {
        std::ptrdiff_t samples;
        std::size_t bytes;
        std::uint64_t count;
    };
    for (const Case c :
         {Case{2500, 20000, 2500}, Case{16384, 131072, 16384}, Case{20000, 131072, 16384}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.samples);
        auto ring = std::make_shared<FrameRing>(8, 131072);
        IQFrameTap tap(engine::StreamID(), ring);
        std::vector<float> iq(2 * static_cast<std::size_t>(c.samples) + 2);
        for (std::size_t i = 0; i < iq.size(); ++i)
            iq[i] = static_cast<float>(i);
        tap.write(SampleBuffer{iq.data(), c.samples, SampleFormat::cf32}, SampleTime{CaptureID(), 777});
        auto frame = ring->pop();
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->payload.size(), c.bytes);
        EXPECT_EQ(frame->sampleCount, c.count);
        EXPECT_EQ(frame->sampleStart, 777u);
        EXPECT_TRUE(std::equal(frame->payload.begin(), frame->payload.end(),
                               reinterpret_cast<const std::byte*>(iq.data())));
    }
}

TEST(IQFrameTap, IgnoresOtherFormatsAndCloseEndsTheWakeUps) {
    auto ring = std::make_shared<FrameRing>(8, 1024);
    IQFrameTap tap(engine::StreamID(), ring);
    std::vector<std::int16_t> cs16(64);
    std::vector<float> f32(64);
    tap.write(SampleBuffer{cs16.data(), 32, SampleFormat::cs16}, SampleTime{});
    tap.write(SampleBuffer{f32.data(), 64, SampleFormat::f32}, SampleTime{});
    EXPECT_EQ(ring->held(), 0);
    tap.close();
    EXPECT_EQ(ring->poke().wait(1000), WakeStream::Wait::finished);
}

// --- FFT rows ---

TEST(FFTFrameSink, RowsAreCutToBinsAndEncoded) {
    struct Case {
        bool u8;
        std::size_t rowLength;
        std::uint64_t count;
        std::size_t bytes;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> row = {-120.0f, -119.75f, -119.8f, 7.5f, nan, 10.0f, -3.0f, 0.0f};
    for (const Case c :
         {Case{true, 8, 6, 6}, Case{true, 4, 4, 4}, Case{false, 8, 6, 24}, Case{false, 3, 3, 12}}) {
        SCOPED_TRACE(testing::Message() << "u8 " << c.u8 << " row " << c.rowLength);
        auto ring = std::make_shared<FrameRing>(8, 6 * 4);
        FFTFrameSink sink(ring, c.u8, 6);
        sink.write(std::span<const float>(row.data(), c.rowLength), SampleTime{CaptureID(), 4096},
                   100'000'000, 2'400'000, 1);
        auto frame = ring->pop();
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->sampleStart, 4096u);
        EXPECT_EQ(frame->sampleCount, c.count);
        ASSERT_EQ(frame->payload.size(), c.bytes);
        if (c.u8) {
            const std::vector<std::uint8_t> expected = {0, 1, 0, 255, 0, 255};
            for (std::size_t i = 0; i < c.count; ++i)
                EXPECT_EQ(static_cast<std::uint8_t>(frame->payload[i]), expected[i]) << i;
        } else {
            const std::vector<float> values = floatsOf(frame->payload);
            for (std::size_t i = 0; i < c.count; ++i)
                EXPECT_TRUE(std::memcmp(&values[i], &row[i], sizeof(float)) == 0) << i;
        }
    }
}

TEST(FFTFrameSink, NeverWritesBeyondASmallSlotAndIgnoresRowsWithoutStorage) {
    auto ring = std::make_shared<FrameRing>(8, 10);
    FFTFrameSink sink(ring, false, 256);
    const std::vector<float> row(256, -50.0f);
    sink.write({}, SampleTime{}, 0, 0, 1);
    EXPECT_EQ(ring->held(), 0);
    sink.write(row, SampleTime{}, 0, 0, 1);
    auto frame = ring->pop();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->sampleCount, 2u) << "two whole floats fit 10 bytes";
    EXPECT_EQ(frame->payload.size(), 8u);
}

// --- persistence ---

TEST(PersistenceFrameSink, EmitsOncePerIntervalSkippingMissedOnes) {
    auto ring = std::make_shared<FrameRing>(8, 16 * 4 * 2);
    auto accumulator = std::make_shared<engine::PersistenceAccumulator>(16, 4, -100.0, 100.0, 1000);
    PersistenceFrameSink sink(ring, accumulator, 1000);
    const std::vector<float> row(16, -40.0f);
    struct Step {
        std::uint64_t index;
        bool frame;
    };
    // 0 starts; 1000 and 2000 emit; 10000 emits and moves the next emission to 11000; the step back
    // to 0 pulls it to 1000.
    const std::vector<Step> steps = {{0, false},   {500, false},  {1000, true},   {1500, false},
                                     {2000, true}, {10000, true}, {10999, false}, {0, false},
                                     {999, false}, {1000, true},  {1999, false},  {2000, true}};
    std::uint64_t rows = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.index);
        sink.write(row, SampleTime{CaptureID(), step.index}, 0, 0, 1);
        ++rows;
        auto frame = ring->pop();
        ASSERT_EQ(frame.has_value(), step.frame);
        if (!frame)
            continue;
        EXPECT_EQ(frame->sampleStart, step.index);
        EXPECT_EQ(frame->sampleCount, rows);
        std::vector<std::byte> snapshot(accumulator->snapshotBytes());
        ASSERT_EQ(accumulator->snapshot(snapshot), snapshot.size());
        EXPECT_EQ(frame->payload, snapshot);
    }
}

// --- the capture's DSP thread feeding a tap and ladder subscriptions ---

// A complex tone at +rate/8, so that the spectrum's peak is at bin (0.5 + 1/8) x bins.
std::vector<float> toneBlock(std::int64_t samples, std::uint64_t first) {
    std::vector<float> iq(2 * static_cast<std::size_t>(samples));
    for (std::int64_t i = 0; i < samples; ++i) {
        const double phase = 2 * std::numbers::pi * static_cast<double>((first + i) % 8) / 8;
        iq[2 * i] = static_cast<float>(0.5 * std::cos(phase));
        iq[2 * i + 1] = static_cast<float>(0.5 * std::sin(phase));
    }
    return iq;
}

std::size_t peakBin(const std::vector<float>& row) {
    return static_cast<std::size_t>(std::max_element(row.begin(), row.end()) - row.begin());
}

TEST(StreamSources, CaptureBlocksReachTheTapAndTheLadderSinks) {
    engine::FFTPlanCache::setRigor(engine::FFTPlanCache::Rigor::estimate);
    constexpr std::int64_t block = engine::CaptureDSPCore::blockSize;
    constexpr std::uint64_t rate = 10 * block; // one 30-rows-a-second row per block
    auto core = std::make_shared<engine::CaptureDSPCore>(CaptureID(), rate, 100'000'000);

    auto iqRing = std::make_shared<FrameRing>(8, block * 8);
    auto tap = std::make_shared<IQFrameTap>(engine::StreamID(), iqRing);
    core->setTaps({tap});
    auto f32Ring = std::make_shared<FrameRing>(8, 1024 * 4);
    auto u8Ring = std::make_shared<FrameRing>(8, 1024 * 4);
    auto persistenceRing = std::make_shared<FrameRing>(8, 256 * 8 * 2);
    auto accumulator = std::make_shared<engine::PersistenceAccumulator>(256, 8, -120.0, 120.0, 100);
    auto& ladder = core->ladder();
    ladder.subscribe(1024, 30, engine::SpectrumAccumulation::snapshot, engine::DeliveryPolicy::gapMarked,
                     std::make_shared<FFTFrameSink>(f32Ring, false, 1024));
    ladder.subscribe(1024, 30, engine::SpectrumAccumulation::snapshot, engine::DeliveryPolicy::latestWins,
                     std::make_shared<FFTFrameSink>(u8Ring, true, 1024));
    ladder.subscribe(256, 30, engine::SpectrumAccumulation::snapshot, engine::DeliveryPolicy::latestWins,
                     std::make_shared<PersistenceFrameSink>(persistenceRing, accumulator, block));

    std::vector<std::vector<float>> delivered;
    for (std::uint64_t b = 0; b < 4; ++b) {
        delivered.push_back(toneBlock(block, b * block));
        core->deliver(SampleBuffer{delivered.back().data(), block, SampleFormat::cf32},
                      SampleTime{core->captureID(), b * block});
    }
    core->startThread();
    core->stopThread();

    const auto iq = drain(*iqRing);
    ASSERT_EQ(iq.size(), 4u);
    for (std::size_t b = 0; b < iq.size(); ++b) {
        EXPECT_EQ(iq[b].seq, b + 1);
        EXPECT_EQ(iq[b].sampleStart, b * block);
        EXPECT_EQ(iq[b].sampleCount, static_cast<std::uint64_t>(block));
        ASSERT_EQ(iq[b].payload.size(), static_cast<std::size_t>(block) * 8);
        EXPECT_EQ(std::memcmp(iq[b].payload.data(), delivered[b].data(), iq[b].payload.size()), 0);
    }

    const auto f32 = drain(*f32Ring);
    const auto u8 = drain(*u8Ring);
    ASSERT_EQ(f32.size(), 4u);
    ASSERT_EQ(u8.size(), 4u);
    const std::size_t expectedBin = 1024 / 2 + 1024 / 8;
    for (std::size_t r = 0; r < f32.size(); ++r) {
        EXPECT_EQ(f32[r].sampleStart, r * block);
        EXPECT_EQ(f32[r].sampleCount, 1024u);
        EXPECT_EQ(peakBin(floatsOf(f32[r].payload)), expectedBin);
        ASSERT_EQ(u8[r].payload.size(), 1024u);
        std::vector<float> bytes(u8[r].payload.size());
        std::transform(u8[r].payload.begin(), u8[r].payload.end(), bytes.begin(),
                       [](std::byte b) { return static_cast<float>(b); });
        EXPECT_EQ(peakBin(bytes), expectedBin);
    }

    const auto persistence = drain(*persistenceRing);
    ASSERT_EQ(persistence.size(), 3u) << "none for the first row";
    for (std::size_t f = 0; f < persistence.size(); ++f) {
        EXPECT_EQ(persistence[f].sampleStart, (f + 1) * block);
        EXPECT_EQ(persistence[f].sampleCount, f + 2);
        EXPECT_EQ(persistence[f].payload.size(), 256u * 8 * 2);
    }
}

} // namespace
} // namespace corvane::server
