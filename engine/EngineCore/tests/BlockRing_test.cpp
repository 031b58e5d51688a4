/*
 * Checks the ring that passes sample blocks from a producer, through acquire() and commit(), to a
 * consumer, through peek() and release(). The tests run both sides on one thread, so each step has
 * a fixed outcome. They cover full and empty rings, the memory behind the slots, the order of
 * delivery, waiting without a timeout, and the misuse that ends the process.
 */
#include "EngineCore/BlockRing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace corvane::engine {
namespace {

const CaptureID kCapture;

// Commits one block without touching its samples. A failed ASSERT leaves only this helper, so the
// calling test runs on.
void fill(BlockRing& ring, std::int64_t count, std::uint64_t index) {
    auto slot = ring.acquire();
    ASSERT_TRUE(slot.has_value());
    ring.commit(slot->index, count, SampleTime{kCapture, index});
}

TEST(BlockRing, AFullRingCountsAnOverrunAndHandsOutSlotZeroAgainAfterARelease) {
    BlockRing ring(2, 16);
    for (std::int64_t expected : {0, 1}) {
        auto slot = ring.acquire();
        ASSERT_TRUE(slot.has_value());
        EXPECT_EQ(slot->index, expected);
        EXPECT_EQ(slot->buffer.count, 16);
        EXPECT_EQ(slot->buffer.format, SampleFormat::cf32);
        ring.commit(slot->index, 16, SampleTime{kCapture, static_cast<std::uint64_t>(expected) * 16});
    }
    // Both slots are committed and none released, so this acquire fails and itself counts the
    // first overrun.
    EXPECT_FALSE(ring.acquire().has_value());
    EXPECT_EQ(ring.overruns(), 1);
    EXPECT_EQ(ring.available(), 2);

    ring.release();
    auto again = ring.acquire();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->index, 0);
    // Adds to the same counter as a failed acquire: 1 + 1 gives 2. The successful acquire above
    // added nothing.
    ring.noteOverrun();
    EXPECT_EQ(ring.overruns(), 2);
}

// The slots share one region: each starts zeroed and aligned for VOLK, and a slot written whole,
// at an odd capacity too, leaves its neighbours as they were.
TEST(BlockRing, SlotsStartZeroedAlignedAndApart) {
    // A sample is two floats, 8 bytes, so 13 samples take 104 bytes. Slots packed end to end at
    // that size would miss a 16-byte or wider alignment.
    for (const std::int64_t capacity : {std::int64_t{1}, std::int64_t{13}, std::int64_t{16384}}) {
        SCOPED_TRACE(capacity);
        constexpr std::int64_t slots = 5;
        BlockRing ring(slots, capacity);
        std::vector<float*> bases;
        for (std::int64_t i = 0; i < slots; ++i) {
            auto slot = ring.acquire();
            ASSERT_TRUE(slot.has_value());
            auto* values = static_cast<float*>(slot->buffer.base);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values) % SampleStorage::alignment, 0u);
            // Earlier slots are already filled here, so a write that ran past its slot's end would
            // show as a value other than zero.
            for (std::int64_t k = 0; k < 2 * capacity; ++k)
                ASSERT_EQ(values[k], 0.0f) << "slot " << i << " value " << k;
            // Each slot gets its own value, 1 to 5, none of them the initial zero, so a mix-up
            // between slots can be told.
            for (std::int64_t k = 0; k < 2 * capacity; ++k)
                values[k] = static_cast<float>(i + 1);
            bases.push_back(values);
            ring.commit(slot->index, capacity, SampleTime{kCapture, static_cast<std::uint64_t>(i)});
        }
        // Read back only after every slot is written, which also catches a later slot spilling
        // into an earlier one.
        for (std::int64_t i = 0; i < slots; ++i) {
            const auto block = ring.peek();
            ASSERT_TRUE(block.has_value());
            EXPECT_EQ(block->buffer.base, bases[static_cast<std::size_t>(i)]);
            const auto* values = static_cast<const float*>(block->buffer.base);
            for (std::int64_t k = 0; k < 2 * capacity; ++k)
                ASSERT_EQ(values[k], static_cast<float>(i + 1)) << "slot " << i << " value " << k;
            ring.release();
        }
    }
}

TEST(BlockRing, PeekAndReleaseOnAnEmptyRingChangeNothing) {
    BlockRing ring(4, 8);
    EXPECT_FALSE(ring.peek().has_value());
    // If this moved the read position, the count or the block seen by a later peek would be wrong.
    ring.release();
    EXPECT_EQ(ring.available(), 0);
    fill(ring, 8, 0);
    ring.release();
    ring.release(); // empty again: no effect
    EXPECT_EQ(ring.available(), 0);
    fill(ring, 8, 8);
    // The block that starts at 8 must come up, not the released one that starts at 0.
    EXPECT_EQ(ring.peek()->time.sampleIndex, 8u);
}

TEST(BlockRing, PeekShowsTheOldestBlockWithItsCountTimeAndSamples) {
    BlockRing ring(3, 8);
    // The count also serves as the mark: count 5 is stored with first float 5 and sample index
    // 105, so a block paired with another's data fails.
    for (std::int64_t count : {0, 5, 8}) {
        auto slot = ring.acquire();
        ASSERT_TRUE(slot.has_value());
        slot->buffer.floats()[0] = static_cast<float>(count);
        ring.commit(slot->index, count, SampleTime{kCapture, static_cast<std::uint64_t>(100 + count)});
    }
    for (std::int64_t count : {0, 5, 8}) {
        auto block = ring.peek();
        ASSERT_TRUE(block.has_value());
        EXPECT_EQ(block->buffer.count, count); // a 0-sample block is delivered too
        EXPECT_EQ(block->time, (SampleTime{kCapture, static_cast<std::uint64_t>(100 + count)}));
        EXPECT_EQ(ring.peek()->buffer.base, block->buffer.base); // left in place
        EXPECT_EQ(static_cast<const float*>(block->buffer.base)[0], static_cast<float>(count));
        ring.release();
    }
    EXPECT_FALSE(ring.peek().has_value());
}

TEST(BlockRing, WaitReportsWhetherABlockMayBeWaiting) {
    BlockRing ring(2, 4);
    // Neither waits: a zero or negative timeout taken as poll's "for ever" would not return at all.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ring.wait(0));
    EXPECT_FALSE(ring.wait(-5));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    fill(ring, 4, 0);
    EXPECT_TRUE(ring.wait(0));
    EXPECT_TRUE(ring.wait(0)); // the wake-up is used, but the block is still there
    ring.release();
    EXPECT_FALSE(ring.wait(0));
}

// Each statement runs in a child process, which must die with the given text on stderr; the ring
// in the test process is not affected.
TEST(BlockRingDeathTest, ContractViolationsStopTheProcess) {
    EXPECT_DEATH(BlockRing(0, 4), "slot");
    EXPECT_DEATH(BlockRing(4, 0), "sample");
    // The second acquire has a free slot to take, so the death comes from the missing commit and
    // not from a full ring.
    EXPECT_DEATH(
        {
            BlockRing ring(2, 4);
            ring.acquire();
            ring.acquire();
        },
        "twice");
    EXPECT_DEATH(
        {
            BlockRing ring(2, 4);
            auto slot = ring.acquire();
            ring.commit(slot->index, 5, SampleTime{kCapture, 0});
        },
        "count");
    // Slot 1 exists in a ring of two, but slot 0 is the one handed out, so being in range is not
    // enough.
    EXPECT_DEATH(
        {
            BlockRing ring(2, 4);
            auto slot = ring.acquire();
            ring.commit(slot->index + 1, 1, SampleTime{kCapture, 0});
        },
        "not acquired");
    EXPECT_DEATH(
        {
            BlockRing ring(2, 4);
            ring.commit(0, 1, SampleTime{kCapture, 0});
        },
        "without an acquired");
}

} // namespace
} // namespace corvane::engine
