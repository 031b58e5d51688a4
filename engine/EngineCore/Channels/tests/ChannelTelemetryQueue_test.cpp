/*
 * Checks the telemetry queue on a single thread: which records survive an overflow, how pushes
 * turn into pokes, and what finish() changes. Records carry a number in their sample index, so
 * popAll() can show both the content and the order of the queue. Pokes and records are separate:
 * waiting takes the poke and leaves the records stored.
 */
#include "EngineCore/Channels/ChannelTelemetryQueue.hpp"

#include <gtest/gtest.h>

namespace corvane::engine {
namespace {

const CaptureID kRecordCapture;

ChannelTelemetryRecord numbered(std::uint64_t n) {
    return ChannelTelemetryRecord{
        .kind = ChannelTelemetryRecord::Kind::meter, .time = SampleTime{kRecordCapture, n}, .openSamples = n};
}

std::vector<std::uint64_t> popAll(ChannelTelemetryQueue& queue) {
    std::vector<std::uint64_t> numbers;
    while (auto record = queue.pop()) {
        numbers.push_back(record->time.sampleIndex);
    }
    return numbers;
}

TEST(ChannelTelemetryQueue, AFullQueueGivesUpItsOldestRecord) {
    ChannelTelemetryQueue queue;
    EXPECT_EQ(queue.capacity(), 64);
    EXPECT_FALSE(queue.pop().has_value());
    for (std::uint64_t n = 1; n <= 65; ++n) {
        queue.push(numbered(n));
    }
    // Record 65 pushes out record 1, so 2 to 65 remain: 64 records, oldest first.
    EXPECT_EQ(queue.dropped(), 1);
    std::vector<std::uint64_t> expected;
    for (std::uint64_t n = 2; n <= 65; ++n) {
        expected.push_back(n);
    }
    EXPECT_EQ(popAll(queue), expected);
    EXPECT_FALSE(queue.pop().has_value());
}

TEST(ChannelTelemetryQueue, ABurstOfPushesCostsOnePoke) {
    ChannelTelemetryQueue queue(16);
    // With a timeout of 0 the call does not wait; it only tells whether a poke is pending, and
    // takes it.
    EXPECT_FALSE(queue.waitForPoke(0));
    for (std::uint64_t n = 0; n < 10; ++n) {
        queue.push(numbered(n));
    }
    EXPECT_TRUE(queue.waitForPoke(0));
    EXPECT_EQ(popAll(queue).size(), 10u);
    // Ten pushes left one poke, and it is used up. A consumer must therefore pop until the queue
    // is empty after each poke, or records stay behind unnoticed.
    EXPECT_FALSE(queue.waitForPoke(0));
}

TEST(ChannelTelemetryQueue, AfterFinishThePendingPokeIsDeliveredAndThenNoMore) {
    ChannelTelemetryQueue queue;
    queue.push(numbered(1));
    queue.finish();
    EXPECT_TRUE(queue.finished());
    EXPECT_TRUE(queue.waitForPoke(10'000));  // the pending one
    EXPECT_FALSE(queue.waitForPoke(10'000)); // at once: finished
    queue.push(numbered(2));                 // stored, without a wake-up
    EXPECT_FALSE(queue.waitForPoke(10'000));
    EXPECT_EQ(popAll(queue), (std::vector<std::uint64_t>{1, 2}));
}

TEST(ChannelTelemetryRecord, KindsFromRawValues) {
    EXPECT_EQ(ChannelTelemetryRecord::kindFromRaw(0), ChannelTelemetryRecord::Kind::meter);
    EXPECT_EQ(ChannelTelemetryRecord::kindFromRaw(1), ChannelTelemetryRecord::Kind::squelch);
    // Raw values other than 0 and 1 give no kind instead of an invalid enum value.
    EXPECT_EQ(ChannelTelemetryRecord::kindFromRaw(2), std::nullopt);
    EXPECT_EQ(ChannelTelemetryRecord::kindFromRaw(255), std::nullopt);
}

} // namespace
} // namespace corvane::engine
