/*
 * Checks how a CaptureDSPCore takes radio blocks into its ring, by delivering on the test's own
 * thread and then reading the ring, the anchor stream, the level meter, the gap log and the
 * counters. No DSP thread is started, so a block stays in the ring until the test releases it.
 * Each test builds its own cores, so indices and counters start afresh. The radio's sample index
 * goes in and the capture's own index comes out, and the two agree only when a run happens to
 * start at the capture's current end.
 */
#include "EngineCore/Capture/CaptureDSPCore.hpp"
#include "EngineCore/DSP/Kernels/Kernels.hpp"
#include "EngineCore/WallClock.hpp"

#include "CaptureTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace corvane::engine {
namespace {

using testing::drain;
using testing::makeCore;
using testing::RawBlock;

// One ID for all deliveries here, so a test can compare the time on a ring block with the one that
// was passed in.
const CaptureID kRadioCapture;

// Delivers on the calling thread. The raw block dies on return, so what is read from the ring
// later must be the core's own converted copy. `radioIndex` is the radio's count, which the core
// rebases; the ring may show another index.
void deliverCU8(CaptureDSPCore& core, std::int64_t samples, std::uint64_t radioIndex) {
    RawBlock block(SampleFormat::cu8, samples);
    core.deliver(block.buffer(), SampleTime{kRadioCapture, radioIndex});
}

// Empties the ring into (sample count, first sample index) pairs, oldest first. Both numbers are
// copied before release(), because after it the slot is the writer's again.
std::vector<std::pair<std::int64_t, std::uint64_t>> takeBlocks(BlockRing& ring) {
    std::vector<std::pair<std::int64_t, std::uint64_t>> blocks;
    while (auto block = ring.peek()) {
        blocks.emplace_back(block->buffer.count, block->time.sampleIndex);
        ring.release();
    }
    return blocks;
}

TEST(CaptureDSPCoreIngest, TheFirstBlockStartsAtZeroAndPublishesAnAnchor) {
    auto core = makeCore(1'000'000);
    // Before any delivery the anchor already carries the rate, with a host time of zero.
    EXPECT_EQ(core->anchor(), (CaptureAnchor{0, 1'000'000, 0}));
    const std::int64_t before = WallClock::nowNs();
    deliverCU8(*core, 1000, 0);
    const std::int64_t after = WallClock::nowNs();

    EXPECT_EQ(core->deliveredEnd(), 1000u);
    const auto anchor = core->anchorEvents()->next(0);
    ASSERT_TRUE(anchor.has_value());
    // The anchor is the time of delivery less the block's duration: 1000 samples at 1 MS/s last 1
    // ms, or 1'000'000 ns. Clock readings on both sides of the call bracket it, as the exact
    // moment is not known here.
    EXPECT_GE(anchor->hostTimeNsAtSampleZero, before - 1'000'000);
    EXPECT_LE(anchor->hostTimeNsAtSampleZero, after - 1'000'000);
    EXPECT_EQ(anchor->sampleRate, 1'000'000u);
    EXPECT_EQ(core->anchor(), *anchor);
    EXPECT_FALSE(core->anchorEvents()->next(0).has_value()); // one anchor only

    const auto block = core->ring().peek();
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->time, (SampleTime{kRadioCapture, 0}));
}

TEST(CaptureDSPCoreIngest, ALongBlockFillsSeveralSlotsTimedFromItsFirstSample) {
    auto core = makeCore(2'048'000);
    deliverCU8(*core, 1000, 0);
    deliverCU8(*core, 40000, 1000);
    using Blocks = std::vector<std::pair<std::int64_t, std::uint64_t>>;
    // The short block keeps a slot to itself; the next one does not top it up. 40000 splits into
    // 16384 + 16384 + 7232, and each piece is timed at 1000 plus the samples before it: 1000,
    // 17384, 33768.
    EXPECT_EQ(takeBlocks(core->ring()), (Blocks{{1000, 0}, {16384, 1000}, {16384, 17384}, {7232, 33768}}));
    EXPECT_EQ(core->deliveredEnd(), 41000u);
    // Counts deliveries, not the four slots they filled.
    EXPECT_EQ(core->stats().blocksReceived, 2u);
}

TEST(CaptureDSPCoreIngest, ARestartContinuesTheCaptureIndexWhateverTheRadioRestartsAt) {
    // The last start lies 11 below the wrap of the 64-bit index, so restartAt + 500 comes out as
    // 489. Unsigned subtraction of the run's first index still gives 500.
    for (const std::uint64_t restartAt : {std::uint64_t{0}, std::uint64_t{70000}, ~std::uint64_t{0} - 10}) {
        SCOPED_TRACE(restartAt);
        auto core = makeCore(1'000'000);
        deliverCU8(*core, 20000, 7); // the first run's base: 7 maps to 0
        deliverCU8(*core, 30000, 20007);
        drain(core->ring());
        // Makes the next block the start of a new run. Without it the block's index would count as
        // a jump within the current run.
        core->expectNewAnchor();
        deliverCU8(*core, 100, restartAt);
        deliverCU8(*core, 100, restartAt + 500); // within a run the radio's own jumps are kept
        using Blocks = std::vector<std::pair<std::int64_t, std::uint64_t>>;
        // The first run ended at 50000, so the new one begins there whatever `restartAt` is. The
        // second block starts 500 later, at 50500, and the 400 samples missing between the two are
        // not closed up.
        EXPECT_EQ(takeBlocks(core->ring()), (Blocks{{100, 50000}, {100, 50500}}));
        EXPECT_EQ(core->deliveredEnd(), 50600u);
        EXPECT_TRUE(core->anchorEvents()->next(0).has_value());
        EXPECT_TRUE(core->anchorEvents()->next(0).has_value()); // one per run
        EXPECT_FALSE(core->anchorEvents()->next(0).has_value());
    }
}

TEST(CaptureDSPCoreIngest, AnF32BlockIsOnlyCountedAndLeavesAPendingAnchorRequest) {
    auto core = makeCore(1'000'000);
    std::vector<float> real(64);
    core->deliver(SampleBuffer{real.data(), 64, SampleFormat::f32}, SampleTime{kRadioCapture, 0});
    // Only the fifth counter moves. The first and the last stay at zero here and become 1 and 10
    // once the cu8 block below is accepted.
    EXPECT_EQ(core->stats(), (CaptureStats{0, 0, 0, 0, 1, 0}));
    EXPECT_FALSE(core->anchorEvents()->next(0).has_value());
    EXPECT_FALSE(core->ring().peek().has_value());

    // The f32 block came with index 0 but set no base: 900 is the first index that counts, and it
    // maps to 0. The anchor request pending since construction is met here too.
    deliverCU8(*core, 10, 900);
    EXPECT_TRUE(core->anchorEvents()->next(0).has_value());
    EXPECT_EQ(core->ring().peek()->time.sampleIndex, 0u);
    EXPECT_EQ(core->stats(), (CaptureStats{1, 0, 0, 0, 1, 10}));
}

TEST(CaptureDSPCoreIngest, AnEmptyBlockCountsAndPublishesAPendingAnchorFromItsFirstIndex) {
    auto core = makeCore(1'000'000);
    deliverCU8(*core, 50000, 0);
    drain(core->ring());
    // Takes the first run's anchor out of the stream, so the one read below can only come from the
    // empty block.
    core->anchorEvents()->next(0);
    core->expectNewAnchor();
    const std::int64_t before = WallClock::nowNs();
    deliverCU8(*core, 0, 123);
    const std::int64_t after = WallClock::nowNs();
    const auto anchor = core->anchorEvents()->next(0);
    ASSERT_TRUE(anchor.has_value());
    // The empty block adds no duration of its own; the 50000 samples already delivered do, 50 ms
    // at 1 MS/s.
    EXPECT_GE(anchor->hostTimeNsAtSampleZero, before - 50'000'000);
    EXPECT_LE(anchor->hostTimeNsAtSampleZero, after - 50'000'000);
    EXPECT_FALSE(core->ring().peek().has_value());
    EXPECT_EQ(core->stats().blocksReceived, 2u);
    EXPECT_EQ(core->deliveredEnd(), 50000u);
}

TEST(CaptureDSPCoreIngest, AtRateZeroTheAnchorIsTheDeliveryTimeAndEveryBlockIsAReading) {
    auto core = makeCore(0);
    const std::int64_t before = WallClock::nowNs();
    deliverCU8(*core, 1000, 0);
    const std::int64_t after = WallClock::nowNs();
    const auto anchor = core->anchorEvents()->next(0);
    ASSERT_TRUE(anchor.has_value());
    // With no rate there is no duration to subtract, so the bounds are the two clock readings
    // themselves.
    EXPECT_GE(anchor->hostTimeNsAtSampleZero, before);
    EXPECT_LE(anchor->hostTimeNsAtSampleZero, after);
    deliverCU8(*core, 0, 1000);
    deliverCU8(*core, 5, 1000);
    const auto reading = core->level().read();
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->generation, 2u); // the empty block made none
    // A reading carries the index just past its last sample: 1000 + 5.
    EXPECT_EQ(reading->reading.sampleIndex, 1005u);
}

TEST(CaptureDSPCoreIngest, TheLevelMeterPublishesFourReadingsPerSecondOfSamples) {
    auto core = makeCore(100'000);
    // A quarter second at 100 kS/s is 25000 samples, five of these blocks, so the four readings
    // come after b = 4, 9, 14 and 19.
    for (int b = 0; b < 20; ++b) {
        RawBlock block(SampleFormat::cs16, 5000);
        std::int16_t* v = block.values<std::int16_t>();
        v[0] = b == 2 ? 32767 : 100;    // one clipped sample in the first quarter second
        v[3] = b == 17 ? -16384 : -200; // the last quarter's peak: 0.5
        core->deliver(block.buffer(), SampleTime{kRadioCapture, static_cast<std::uint64_t>(b) * 5000});
        drain(core->ring());
        if (b == 4) {
            const auto first = core->level().read();
            ASSERT_TRUE(first.has_value());
            // In order: the index at the reading's end, the clipped samples, the samples covered
            // and the peak, with 32768 as full scale.
            EXPECT_EQ(first->reading, (CaptureLevelReading{25000, 1, 25000, 32767.0f / 32768.0f}));
        }
    }
    const auto last = core->level().read();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->generation, 4u);
    // Clipping and peak start again with each reading, so the 32767 of block 2 leaves no trace
    // here. The peak is a magnitude: -16384 / 32768 counts as 0.5.
    EXPECT_EQ(last->reading, (CaptureLevelReading{100000, 0, 25000, 0.5f}));
}

TEST(CaptureDSPCoreIngest, AFullRingLosesTheRestOfTheBlockAsAGapPublishedWhenSamplesFlowAgain) {
    auto core = makeCore(2'048'000);
    // Leaves a single slot free, so the long block that follows is cut partway.
    for (int b = 0; b < CaptureDSPCore::ringSlots - 1; ++b) {
        deliverCU8(*core, CaptureDSPCore::blockSize,
                   static_cast<std::uint64_t>(b) * CaptureDSPCore::blockSize);
    }
    const std::uint64_t first = core->deliveredEnd();
    deliverCU8(*core, 40000, first);
    EXPECT_EQ(core->ring().available(), CaptureDSPCore::ringSlots);
    // The block needs three slots and finds one: 16384 samples are kept and 23616 lost. That is
    // one overrun, counted per delivery and not per missing slot.
    EXPECT_EQ(core->stats().overruns, 1);
    EXPECT_EQ(core->gaps()->count(), 0u);   // still open
    deliverCU8(*core, 1000, first + 40000); // lost whole: merges with the open gap
    EXPECT_EQ(core->stats().overruns, 2);

    drain(core->ring());
    deliverCU8(*core, 1000, first + 41000);
    const auto read = core->gaps()->read(0);
    // The gap begins right after the piece that was kept and covers 24616 samples, which ends it
    // at first + 41000, exactly where the delivery above starts.
    EXPECT_EQ(read.gaps, (std::vector<CaptureGap>{{first + 16384, 23616 + 1000}}));
    EXPECT_EQ(read.next, 1u);
    EXPECT_EQ(core->ring().peek()->time.sampleIndex, first + 41000);
    EXPECT_EQ(core->deliveredEnd(), first + 42000);
}

// Ring values equal the kernels' conversions bit for bit.
TEST(CaptureDSPCoreIngest, EachFormatIsConvertedIntoTheRingAsTheKernelsConvertIt) {
    // Raw values and the floats they must become. The extremes and the values around the middle
    // pin down both scale and offset of a format.
    struct Case {
        SampleFormat format;
        std::vector<std::int64_t> values;
        std::vector<float> expected;
    };
    const std::vector<Case> cases = {
        {SampleFormat::cu8,
         {0, 255, 128, 127},
         {-1.0f, kCU8ToFloat[255], kCU8ToFloat[128], kCU8ToFloat[127]}},
        {SampleFormat::cs8, {-128, 127, 0, 1}, {-1.0f, 0.9921875f, 0.0f, 0.0078125f}},
        {SampleFormat::cs16, {-32768, 32767, 0, -1}, {-1.0f, 0.999969482421875f, 0.0f, -1.0f / 32768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        auto core = makeCore(1'000'000);
        RawBlock block(c.format, 3000); // values beyond the first four: a ramp
        // 3000 I/Q samples are 6000 values. The ramp runs from -100 to 99; for cu8 its negative
        // half moves up by 256, so -100 becomes 156 and fits an unsigned byte.
        for (std::int64_t i = 0; i < 6000; ++i) {
            const std::int64_t v = i < 4 ? c.values[static_cast<std::size_t>(i)] : i % 200 - 100;
            if (c.format == SampleFormat::cu8) {
                block.values<std::uint8_t>()[i] = static_cast<std::uint8_t>(v < 0 ? v + 256 : v);
            } else if (c.format == SampleFormat::cs8) {
                block.values<std::int8_t>()[i] = static_cast<std::int8_t>(v);
            } else {
                block.values<std::int16_t>()[i] = static_cast<std::int16_t>(v);
            }
        }
        core->deliver(block.buffer(), SampleTime{kRadioCapture, 0});
        std::vector<float> reference(6000);
        if (c.format == SampleFormat::cu8) {
            Kernels::convertCU8(block.values<std::uint8_t>(), reference.data(), 6000);
        } else if (c.format == SampleFormat::cs8) {
            Kernels::convertCS8(block.values<std::int8_t>(), reference.data(), 6000);
        } else {
            Kernels::convertCS16(block.values<std::int16_t>(), reference.data(), 6000);
        }
        // 3000 samples fit in one slot, so a single peek shows the whole block.
        const auto ring = core->ring().peek()->buffer.floats();
        ASSERT_EQ(ring.size(), 6000u);
        EXPECT_EQ(std::vector<float>(ring.begin(), ring.begin() + 4), c.expected);
        // Compares bytes because == on floats takes 0.0 and -0.0 as equal.
        EXPECT_EQ(std::memcmp(ring.data(), reference.data(), 6000 * sizeof(float)), 0);
    }
    // cf32 must pass through untouched: -1.5 is not clamped to full scale, 1e-30 is not flushed to
    // zero and -0.0 keeps its sign.
    auto core = makeCore(1'000'000);
    std::vector<float> iq = {0.25f, -1.5f, 1e-30f, -0.0f};
    core->deliver(SampleBuffer{iq.data(), 2, SampleFormat::cf32}, SampleTime{kRadioCapture, 0});
    const auto ring = core->ring().peek()->buffer.floats();
    EXPECT_EQ(std::memcmp(ring.data(), iq.data(), 4 * sizeof(float)), 0);
}

TEST(CaptureDSPCoreAnchors, TheStreamKeepsTheEightNewestAndEndsAtFinish) {
    auto core = makeCore(1'000'000);
    // An empty block is enough to publish an anchor, so ten runs make ten anchors without using
    // the ring. The stream has room for eight and discards two.
    for (int run = 0; run < 10; ++run) {
        core->expectNewAnchor();
        deliverCU8(*core, 0, 0);
    }
    CaptureAnchorStream& stream = *core->anchorEvents();
    EXPECT_EQ(stream.discarded(), 2);
    core->finish();
    deliverCU8(*core, 0, 0);
    core->expectNewAnchor();
    deliverCU8(*core, 0, 0); // after the end: discarded
    // finish() alone does not end the stream: eight anchors are still unread, and ended() turns
    // true once they have been taken.
    EXPECT_FALSE(stream.ended());
    int read = 0;
    while (stream.next(1000)) {
        ++read;
    }
    EXPECT_EQ(read, 8);
    EXPECT_TRUE(stream.ended());
}

TEST(CaptureDSPCoreAnchors, AWaitingReaderIsWokenByAnAnchorAndByFinish) {
    auto core = makeCore(1'000'000);
    const auto start = std::chrono::steady_clock::now();
    int anchors = 0;
    std::thread reader([&anchors, stream = core->anchorEvents()] {
        while (!stream->ended()) {
            // Adds 1 for an anchor and 0 for the empty return that finish() causes. The main
            // thread reads the sum only after the join.
            anchors += stream->next(60'000).has_value();
        }
    });
    deliverCU8(*core, 10, 0);
    core->finish();
    reader.join();
    EXPECT_EQ(anchors, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)); // woken, not timed out
}

TEST(CaptureDSPCoreDeathTest, ANegativeCountStopsTheProcess) {
    auto core = makeCore(1'000'000);
    std::vector<std::uint8_t> bytes(8);
    // The call runs in a child process, whose error output must contain the given word, so a crash
    // for some other reason fails the test.
    EXPECT_DEATH(
        core->deliver(SampleBuffer{bytes.data(), -1, SampleFormat::cu8}, SampleTime{kRadioCapture, 0}),
        "negative");
}

} // namespace
} // namespace corvane::engine
