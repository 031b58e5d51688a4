#include "CorvaneServer/Bulk/FrameRing.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace corvane::server {
namespace {

// Writes a frame whose payload is `bytes` copies of `fill` and whose fill step reports `reported`.
void writeFrame(FrameRing& ring, std::uint64_t start, std::uint64_t count, std::size_t bytes,
                std::byte fill = std::byte{0x5a}) {
    ring.write(start, count, [&](std::span<std::byte> slot) {
        std::memset(slot.data(), static_cast<int>(fill), std::min(bytes, slot.size()));
        return bytes;
    });
}

TEST(FrameRing, NewRingIsEmpty) {
    FrameRing ring(8, 64);
    EXPECT_FALSE(ring.pop().has_value());
    EXPECT_EQ(ring.held(), 0);
    EXPECT_EQ(ring.poke().wait(0), WakeStream::Wait::timedOut);
}

TEST(FrameRing, FullRingDropsTheOldestAndTheTakeShowsIt) {
    FrameRing ring(8, 64);
    for (std::uint64_t i = 0; i < 10; ++i)
        writeFrame(ring, i * 100, 100, 16);
    EXPECT_EQ(ring.held(), 8);

    auto first = ring.pop();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->seq, 3u);
    EXPECT_EQ(first->sampleStart, 200u);
    EXPECT_EQ(first->droppedSamples, 200u);
    EXPECT_EQ(first->previousSeq, 0u) << "the first take counts against 0";
    EXPECT_EQ(first->lostFrames(), 2u);

    auto second = ring.pop();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->seq, 4u);
    EXPECT_EQ(second->droppedSamples, 0u);
    EXPECT_EQ(second->lostFrames(), 0u);

    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(ring.pop().has_value());
    EXPECT_FALSE(ring.pop().has_value());
    EXPECT_EQ(ring.totalDroppedSamples(), 200u);
}

// Takes interleaved with writes: a seq jump equals the frames dropped in between, and the loss is
// reported by the frame that follows the hole, whichever reader takes it.
TEST(FrameRing, SequenceJumpsEqualTheFramesDropped) {
    struct Step {
        int writes;
        int pops;
        std::vector<std::uint64_t> lost; // per pop
    };
    FrameRing ring(4, 8);
    const std::vector<Step> steps = {
        {2, 1, {0}},       // seq 1
        {1, 2, {0, 0}},    // 2, 3
        {6, 1, {2}},       // 4..9 written, 4 and 5 dropped: takes 6
        {0, 3, {0, 0, 0}}, // 7, 8, 9
        {9, 4, {5, 0, 0, 0}},
    };
    std::uint64_t start = 0;
    std::uint64_t lastSeq = 0;
    for (std::size_t s = 0; s < steps.size(); ++s) {
        SCOPED_TRACE(s);
        for (int w = 0; w < steps[s].writes; ++w, start += 10)
            writeFrame(ring, start, 10, 8);
        for (int p = 0; p < steps[s].pops; ++p) {
            FrameRing::Popped frame;
            ASSERT_TRUE(ring.pop(frame));
            EXPECT_EQ(frame.lostFrames(), steps[s].lost[static_cast<std::size_t>(p)]);
            EXPECT_EQ(frame.previousSeq, lastSeq);
            EXPECT_EQ(frame.droppedSamples, 10 * frame.lostFrames());
            EXPECT_EQ(frame.sampleStart, (frame.seq - 1) * 10);
            lastSeq = frame.seq;
        }
    }
    EXPECT_FALSE(ring.pop().has_value());
}

TEST(FrameRing, PayloadLengthIsWhatTheFillWroteCutToTheSlot) {
    struct Case {
        std::size_t reported;
        std::size_t kept;
    };
    for (const Case c :
         {Case{0, 0}, Case{1, 1}, Case{63, 63}, Case{64, 64}, Case{65, 64}, Case{1 << 20, 64}}) {
        SCOPED_TRACE(c.reported);
        FrameRing ring(8, 64);
        writeFrame(ring, 12345, 678, c.reported, std::byte{0x21});
        auto frame = ring.pop();
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->payload.size(), c.kept);
        EXPECT_EQ(frame->payload, std::vector<std::byte>(c.kept, std::byte{0x21}));
        EXPECT_EQ(frame->sampleStart, 12345u);
        EXPECT_EQ(frame->sampleCount, 678u);
    }
}

TEST(FrameRing, ReusedFrameTakesEachPayloadWhole) {
    FrameRing ring(8, 64);
    writeFrame(ring, 0, 1, 40, std::byte{1});
    writeFrame(ring, 1, 1, 8, std::byte{2});
    writeFrame(ring, 2, 1, 64, std::byte{3});
    FrameRing::Popped frame;
    for (const auto& [bytes, value] : {std::pair{40, 1}, std::pair{8, 2}, std::pair{64, 3}}) {
        ASSERT_TRUE(ring.pop(frame));
        EXPECT_EQ(frame.payload, std::vector<std::byte>(bytes, std::byte(value)));
    }
    EXPECT_FALSE(ring.pop(frame));
}

TEST(FrameRing, SeveralWritesLeaveOneWakeUpAndEveryFrameIsTaken) {
    FrameRing ring(8, 16);
    for (int i = 0; i < 5; ++i)
        writeFrame(ring, static_cast<std::uint64_t>(i), 1, 4);
    EXPECT_EQ(ring.poke().wait(0), WakeStream::Wait::poked);
    EXPECT_EQ(ring.poke().wait(0), WakeStream::Wait::timedOut) << "one wake-up for the burst";
    int taken = 0;
    while (ring.pop())
        ++taken;
    EXPECT_EQ(taken, 5);
}

TEST(FrameRing, FinishedWakeUpsStillLeaveTheHeldFrames) {
    FrameRing ring(8, 16);
    writeFrame(ring, 0, 1, 4);
    writeFrame(ring, 1, 1, 4);
    ring.poke().finish();
    EXPECT_EQ(ring.poke().wait(1000), WakeStream::Wait::poked) << "what was poked before the end comes first";
    EXPECT_EQ(ring.poke().wait(1000), WakeStream::Wait::finished);
    EXPECT_EQ(ring.poke().wait(1000), WakeStream::Wait::finished) << "and stays ended";
    EXPECT_EQ(ring.pop()->seq, 1u);
    EXPECT_EQ(ring.pop()->seq, 2u);
    EXPECT_FALSE(ring.pop().has_value());
}

} // namespace
} // namespace corvane::server
