// Readers of a part the writer is still appending to, on threads of their own.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "CorvaneServer/Recording/PartWriter.hpp"
#include "CorvaneServer/Recording/PlaybackEngine.hpp"
#include "CorvaneServer/Recording/WAVHeader.hpp"
#include "CorvaneServer/Recording/WAVReader.hpp"
#include "CorvaneServer/Recording/tests/PartReadBackSupport.hpp"
#include "CorvaneServer/Recording/tests/PlaybackTestSupport.hpp"
#include "CorvaneServer/Recording/tests/RecordingTestSupport.hpp"

namespace corvane::server {
namespace {

using namespace testing;
using namespace std::chrono_literals;

constexpr std::size_t blockSamples = 480;
constexpr std::size_t blocks = 400;
constexpr std::size_t total = blockSamples * blocks;
constexpr std::size_t blocksAhead = 8;

// While the owner thread appends, another thread opens the part again and again: each open sees at
// least what the writer reported written just before it (its header still says 0 bytes), and every
// frame read is the one written. A playback started mid-write plays the frames there were when it
// opened. The writer's cross-thread readers run all along.
//
// The two take turns by condition, not by how they are scheduled: the writer keeps no more than a
// few blocks ahead of where the last finished read began, so reads overlap the appends and every
// stretch of the part is read while it is still being written.
TEST(PartReadBackConcurrencyTest, ReadersOfAnOpenPartSeeWhatTheWriterHasWritten) {
    OpenAudioPart part;
    auto& writer = *part.writer;
    const auto& path = part.path;
    ASSERT_FALSE(path.empty());

    std::mutex turnMutex;
    std::condition_variable turn;
    std::size_t appended = 0;  // blocks the writer has appended
    std::size_t readAfter = 0; // the most blocks a finished read began after
    int rounds = 0;
    bool writing = true;
    std::mutex failureMutex;
    std::string failure; // the reader's first complaint
    auto sink = std::make_shared<RecordingSink>();
    CallCounter ended;
    std::shared_ptr<PlaybackEngine> playback;

    std::jthread reader([&] {
        const auto complain = [&](std::string what) {
            std::lock_guard lock(failureMutex);
            if (failure.empty())
                failure = std::move(what);
        };
        std::size_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(turnMutex);
                turn.wait(lock, [&] { return appended > seen || !writing; });
                if (appended == seen)
                    return;
                seen = appended;
            }
            const auto written = writer.bytes();
            if (!writer.isPartOpen() || !writer.manifest().parts.empty())
                complain("the part is not open while it is written");
            WAVReader reading(path);
            const auto lower = (written - WAVHeader::size) / 2;
            if (lower < seen * blockSamples)
                complain(std::to_string(lower) + " frames reported after " + std::to_string(seen) +
                         " blocks");
            if (reading.frames() < lower)
                complain(std::to_string(reading.frames()) + " frames after " + std::to_string(lower) +
                         " written");
            const auto read = reading.read(static_cast<std::int64_t>(total));
            if (read.size() != reading.frames() || firstMisread(read, 0) != read.size())
                complain("misread at " + std::to_string(firstMisread(read, 0)) + " of " +
                         std::to_string(read.size()));
            if (!playback && reading.frames() >= 9'600) {
                playback = std::make_shared<PlaybackEngine>(
                    engine::PlaybackID(), path, "", 1.0, std::nullopt, std::nullopt,
                    [sink](const engine::SinkID&, std::uint32_t, double, const std::optional<std::string>&) {
                        return sink;
                    },
                    [&ended](const engine::PlaybackID&) { ended.hit(); });
                playback->start();
            }
            {
                std::lock_guard lock(turnMutex);
                readAfter = seen;
                ++rounds;
            }
            turn.notify_all();
        }
    });
    const auto stopReading = [&] {
        {
            std::lock_guard lock(turnMutex);
            writing = false;
        }
        turn.notify_all();
        reader.join();
    };

    for (std::size_t block = 0; block < blocks; ++block) {
        const auto audio = readBackAudio(blockSamples, block * blockSamples);
        writer.append(std::span<const float>(audio));
        std::unique_lock lock(turnMutex);
        appended = block + 1;
        turn.notify_all();
        if (!turn.wait_for(lock, 60s, [&] { return readAfter + blocksAhead > block; })) {
            lock.unlock();
            stopReading();
            FAIL() << "the reader stalled";
        }
    }
    stopReading();
    EXPECT_EQ(failure, "");
    // A finished read lets the writer on at most blocksAhead + 1 blocks past where it began.
    EXPECT_GE(rounds, static_cast<int>(blocks / (blocksAhead + 1)));

    ASSERT_TRUE(playback) << "no read saw 9,600 frames";
    ASSERT_TRUE(ended.waitFor(1, 60s));
    EXPECT_GE(playback->frames(), 9'600u);
    EXPECT_EQ(playback->position(), playback->frames());
    const auto played = sink->received();
    EXPECT_EQ(played.size(), playback->frames());
    EXPECT_EQ(firstMisread(played, 0), played.size());
    playback->stop();

    writer.closePart(total * 50);
    ASSERT_EQ(writer.manifest().parts.size(), 1u);
    EXPECT_EQ(writer.manifest().parts[0].samples, total);
    WAVReader closed(path);
    const auto all = closed.read(static_cast<std::int64_t>(total + 1));
    EXPECT_EQ(all.size(), total);
    EXPECT_EQ(firstMisread(all, 0), all.size());
}

} // namespace
} // namespace corvane::server
