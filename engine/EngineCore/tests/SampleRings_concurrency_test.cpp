/*
 * Runs one producer thread against one consumer on each ring and checks that the values arrive
 * complete, in order and unchanged. The consumer recomputes each expected value from its stream
 * position, so the threads share nothing but the ring. A producer without room yields and tries
 * again, and the consumer runs until it has the full count. Mismatches are summed and tested once
 * after the join.
 */
#include "EngineCore/BlockRing.hpp"
#include "EngineCore/FloatRing.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace corvane::engine {
namespace {

// Every float carries its position in the stream, so order and content are checked at once.
TEST(SampleRingsConcurrency, BlockRingHandsEveryBlockOverInOrderAndIntact) {
    constexpr std::int64_t blocks = 20000;
    constexpr std::int64_t capacity = 64;
    BlockRing ring(4, capacity);
    const CaptureID capture;
    std::thread producer([&] {
        std::uint64_t position = 0;
        for (std::int64_t b = 0; b < blocks;) {
            auto slot = ring.acquire();
            if (!slot) {
                std::this_thread::yield();
                continue;
            }
            // Lengths run from 1 to 64 and start over: block 63 holds 64 samples, block 64 holds
            // 1. Each sample takes two floats.
            const std::int64_t count = 1 + b % capacity;
            float* out = slot->buffer.floats().data();
            for (std::int64_t i = 0; i < 2 * count; ++i) {
                // The remainder stays below 2^24, so a float holds it exactly and the consumer can
                // compare with !=.
                out[i] = static_cast<float>((position * 2 + static_cast<std::uint64_t>(i)) % 1000003);
            }
            // Committing comes after the last write, since the consumer may read the slot from
            // then on.
            ring.commit(slot->index, count, SampleTime{capture, position});
            position += static_cast<std::uint64_t>(count);
            ++b;
        }
    });
    std::uint64_t expectedPosition = 0;
    std::int64_t received = 0;
    std::int64_t bad = 0;
    while (received < blocks) {
        // The result is not needed: peek decides whether a block is there, and an empty wait just
        // goes round again.
        ring.wait(100);
        while (auto block = ring.peek()) {
            bad +=
                block->time.sampleIndex != expectedPosition || block->buffer.count != 1 + received % capacity;
            const auto values = block->buffer.floats();
            for (std::size_t i = 0; i < values.size(); ++i) {
                bad += values[i] != static_cast<float>((expectedPosition * 2 + i) % 1000003);
            }
            expectedPosition += static_cast<std::uint64_t>(block->buffer.count);
            ++received;
            // Has to follow the last use of block and values, because the producer may then refill
            // the slot.
            ring.release();
        }
    }
    producer.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(ring.available(), 0);
}

TEST(SampleRingsConcurrency, FloatRingKeepsTheCountingPatternAcrossWraps) {
    constexpr std::int64_t total = 2'000'000;
    FloatRing ring(1000); // not a power of two: wraps land anywhere
    std::thread producer([&] {
        std::vector<float> chunk(257);
        std::int64_t next = 0;
        while (next < total) {
            // Only this thread adds floats, so the free room can't shrink before the push. The
            // chunk therefore fits, and dropped() must still be 0 at the end.
            const auto n = std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), ring.free());
            if (n == 0) {
                std::this_thread::yield();
                continue;
            }
            const auto k = std::min(n, total - next);
            for (std::int64_t i = 0; i < k; ++i) {
                chunk[static_cast<std::size_t>(i)] = static_cast<float>((next + i) % 1000003);
            }
            next += ring.push(std::span<const float>(chunk.data(), static_cast<std::size_t>(k)));
        }
    });
    // Neither 311 nor the producer's 257 shares a factor with 1000, so the wrap falls at changing
    // places within a chunk.
    std::vector<float> out(311);
    std::int64_t seen = 0;
    std::int64_t bad = 0;
    while (seen < total) {
        const std::int64_t k = ring.pop(out);
        if (k == 0) {
            std::this_thread::yield();
        }
        for (std::int64_t i = 0; i < k; ++i) {
            bad += out[static_cast<std::size_t>(i)] != static_cast<float>((seen + i) % 1000003);
        }
        seen += k;
    }
    producer.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(ring.dropped(), 0);
}

} // namespace
} // namespace corvane::engine
