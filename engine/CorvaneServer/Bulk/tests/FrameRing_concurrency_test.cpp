/*
 * Runs a writer thread against a reader to check that frames stay whole, ordered and accounted
 * for, first on a bare FrameRing that overflows and then on an AudioFrameSource that does not. The
 * content of each frame follows from its position in the sequence, so the reader can verify it
 * without sharing anything with the writer. The writer calls finish after its last write, and the
 * reader drains once more after it sees the end, so nothing is left unread. Mismatches are counted
 * during the run and checked after the join.
 */
#include "CorvaneServer/Bulk/AudioFrameSource.hpp"
#include "CorvaneServer/Bulk/FrameRing.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace corvane::server {
namespace {

// Lengths run from 8 to 488 words and change with each frame, so a slot that is reused nearly
// always held a frame of another length, and a stale length would show.
constexpr std::size_t wordsFor(std::uint64_t seq) {
    return (seq % 61 + 1) * 8;
}

// A writer dropping frames and a reader taking them: every frame taken is whole (its own length,
// every word stamped with its seq), in order, and taken plus dropped samples account for all.
TEST(FrameRingConcurrency, ReaderNeverReturnsAMixedFrame) {
    constexpr std::uint64_t frames = 40000;
    // Eight slots, each sized for the longest frame: wordsFor(60) is 488 words, or 3,904 bytes.
    FrameRing ring(8, static_cast<std::int64_t>(wordsFor(60) * 8));
    std::atomic<std::uint64_t> writtenSamples{0};
    std::thread writer([&] {
        std::uint64_t total = 0;
        for (std::uint64_t seq = 1; seq <= frames; ++seq) {
            const std::size_t words = wordsFor(seq);
            // The ring numbers the frames itself. The stamps match only because the loop also
            // starts at 1 and writes one frame for each number.
            ring.write(seq * 1000, words, [&](std::span<std::byte> slot) {
                for (std::size_t w = 0; w < words; ++w)
                    std::memcpy(slot.data() + 8 * w, &seq, 8);
                return words * 8;
            });
            total += words;
        }
        // Relaxed is enough, because the value is read only after the join, which orders the two
        // threads.
        writtenSamples.store(total, std::memory_order_relaxed);
        ring.poke().finish();
    });

    std::uint64_t taken = 0, takenSamples = 0, mixed = 0, misplaced = 0, lastSeq = 0, lostFrames = 0;
    FrameRing::Popped frame;
    bool finished = false;
    while (!finished) {
        // A pending poke is reported before the end, and the inner loop still runs after finished,
        // so the frames written last are taken too.
        finished = ring.poke().wait(100) == WakeStream::Wait::finished;
        while (ring.pop(frame)) {
            ++taken;
            takenSamples += frame.sampleCount;
            const std::size_t words = wordsFor(frame.seq);
            // The ring's record of the frame taken before must agree with the reader's own, even
            // where frames were dropped in between; otherwise the loss count would be wrong.
            misplaced += frame.seq <= lastSeq || frame.previousSeq != lastSeq ||
                         frame.sampleStart != frame.seq * 1000 || frame.sampleCount != words ||
                         frame.payload.size() != words * 8;
            // Goes by the payload's real size, so a wrong length is counted above and never read
            // past.
            for (std::size_t w = 0; w * 8 + 8 <= frame.payload.size(); ++w) {
                std::uint64_t stamp = 0;
                std::memcpy(&stamp, frame.payload.data() + 8 * w, 8);
                mixed += stamp != frame.seq;
            }
            lostFrames += frame.lostFrames();
            lastSeq = frame.seq;
            if (taken % 7 == 0)
                std::this_thread::yield(); // let the writer overtake now and then
        }
    }
    writer.join();
    EXPECT_EQ(mixed, 0u);
    EXPECT_EQ(misplaced, 0u);
    EXPECT_EQ(lastSeq, frames) << "the newest frame is never the one dropped";
    EXPECT_EQ(taken + lostFrames, frames);
    // Losses are counted in samples as well as frames. Lengths differ, so this catches a drop
    // charged with the length of the wrong frame.
    EXPECT_EQ(takenSamples + ring.totalDroppedSamples(), writtenSamples.load());
}

// Audio pushed block by block while a reader takes frames: each frame is placed exactly after the
// one before (no block's end paired with another block's count) and carries the audio in order.
TEST(FrameRingConcurrency, AudioFramesStayPlacedWhileBlocksArrive) {
    constexpr int rounds = 20;
    constexpr int blocks = 30;
    // 30,000 is below the ring's 32,768, so nothing is lost even if the reader does not run until
    // the writer is done.
    constexpr std::size_t blockSamples = 1000; // 30,000 in all: the ring never drops
    for (int round = 0; round < rounds; ++round) {
        AudioFrameSource source(2'400'000, 48'000, engine::AudioTap::audio);
        std::thread writer([&] {
            std::vector<float> block(blockSamples);
            for (int b = 0; b < blocks; ++b) {
                // Each sample's value is its index in the whole run, at most 29,999, which a float
                // holds exactly.
                for (std::size_t i = 0; i < blockSamples; ++i)
                    block[i] = static_cast<float>(b * blockSamples + i);
                // Positions advance by 50 capture samples for each audio sample, 2,400,000 /
                // 48,000, so block 2 starts at 7,100,000.
                source.sink()->write(
                    engine::SampleBuffer{block.data(), static_cast<std::ptrdiff_t>(blockSamples),
                                         engine::SampleFormat::f32},
                    engine::SampleTime{engine::CaptureID(), 7'000'000 + b * blockSamples * 50});
                if (b % 3 == 0)
                    std::this_thread::yield();
            }
            source.poke().finish();
        });
        std::uint64_t read = 0, misplaced = 0, disordered = 0;
        AudioFrameSource::Frame frame;
        bool finished = false;
        while (!finished) {
            finished = source.poke().wait(100) == WakeStream::Wait::finished;
            while (source.next(false, frame)) {
                const std::size_t n = frame.payload.size() / 4;
                // The expected start follows from the audio read so far: after 4,096 samples the
                // next frame must begin at 7,204,800, however the reads fell between the blocks.
                misplaced += frame.sampleStart != 7'000'000 + read * 50 || frame.sampleCount != n * 50 ||
                             frame.droppedSamples != 0;
                for (std::size_t i = 0; i < n; ++i) {
                    float value = 0;
                    std::memcpy(&value, frame.payload.data() + 4 * i, 4);
                    disordered += value != static_cast<float>(read + i);
                }
                read += n;
            }
        }
        // Joined before the ASSERTs, which return from the test on failure; destroying a thread
        // that is still joinable would end the process.
        writer.join();
        ASSERT_EQ(read, blocks * blockSamples);
        ASSERT_EQ(misplaced, 0u) << "round " << round;
        ASSERT_EQ(disordered, 0u) << "round " << round;
    }
}

TEST(FrameRingConcurrency, FinishWakesAWaitingReader) {
    FrameRing ring(8, 8);
    // Tells only that the reader is about to wait, not that it sleeps. Either order must end the
    // same way, since wait checks for the end before it sleeps and finish wakes a sleeper.
    std::atomic<bool> waiting{false};
    std::thread reader([&] {
        waiting.store(true);
        // Generous: the finish below comes long before.
        EXPECT_EQ(ring.poke().wait(60'000), WakeStream::Wait::finished);
    });
    while (!waiting.load())
        std::this_thread::yield();
    ring.poke().finish();
    reader.join();
}

} // namespace
} // namespace corvane::server
