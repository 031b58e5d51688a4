// What the part writer writes, read back by the readers of recorded parts: the WAV reader (whole and
// after a seek) and the playback engine (whole and over a range), on a part still being written and
// on the same part once closed.

#include <algorithm>
#include <memory>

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

struct Played {
    std::uint64_t frames = 0;   // what the engine said it would play
    std::uint64_t position = 0; // where it ended
    std::vector<float> samples; // what the sink was given
    std::vector<std::ptrdiff_t> blocks;
    int closes = 0;
};

// Plays `path` (or a range of it) to its end.
Played playToTheEnd(const std::string& path, std::optional<PlaybackRange> range) {
    auto sink = std::make_shared<RecordingSink>();
    CallCounter ended;
    auto engine = std::make_shared<PlaybackEngine>(
        engine::PlaybackID(), path, "corv://recordings/job_x/1", 1.0, std::nullopt, range,
        [sink](const engine::SinkID&, std::uint32_t, double, const std::optional<std::string>&) { return sink; },
        [&ended](const engine::PlaybackID&) { ended.hit(); });
    Played played;
    played.frames = engine->frames();
    engine->start();
    EXPECT_TRUE(ended.waitFor(1));
    played.position = engine->position();
    engine->stop();
    played.samples = sink->received();
    played.blocks = sink->blockSizes();
    played.closes = sink->closes();
    return played;
}

TEST(PartReadBackTest, APartStillBeingWrittenReadsToItsEndAndAClosedOneExactly) {
    OpenAudioPart part;
    auto& writer = *part.writer;
    const auto& path = part.path;
    // Uneven appends, a tail shorter than a playback block, values past full scale and a NaN.
    const auto audio = readBackAudio(2'500);
    std::size_t at = 0;
    for (const std::size_t size : {700u, 1'100u, 700u}) {
        writer.append(std::span<const float>(audio).subspan(at, size));
        at += size;
    }
    ASSERT_FALSE(path.empty());

    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "still being written");
        if (closed)
            writer.closePart(125'000);
        const auto bytes = readTextFile(path).value_or("");
        ASSERT_EQ(bytes.size(), WAVHeader::size + 2 * audio.size());
        // Open, the header keeps the zero lengths it was written with; closed, they are the file's.
        EXPECT_EQ(field32(bytes, 4), closed ? 36 + 2 * audio.size() : 0u);
        EXPECT_EQ(field32(bytes, 40), closed ? 2 * audio.size() : 0u);
        if (closed) {
            const auto parts = writer.manifest().parts;
            ASSERT_EQ(parts.size(), 1u);
            EXPECT_EQ(part.directory + "/" + parts[0].file, path);
            EXPECT_EQ(parts[0].samples, audio.size());
        }

        WAVReader whole(path);
        EXPECT_EQ(whole.sampleRate(), 48'000u);
        EXPECT_EQ(whole.frames(), audio.size());
        const auto read = whole.read(10'000);
        ASSERT_EQ(read.size(), audio.size());
        EXPECT_EQ(firstMisread(read, 0), read.size());
        EXPECT_TRUE(whole.read(1).empty());

        // After a seek, in reads of 333: the same samples from there, and nothing past the last.
        WAVReader blocks(path);
        blocks.seek(1'234);
        std::vector<float> tail;
        for (std::vector<float> got; !(got = blocks.read(333)).empty();)
            tail.insert(tail.end(), got.begin(), got.end());
        EXPECT_EQ(tail.size(), audio.size() - 1'234);
        EXPECT_EQ(firstMisread(tail, 1'234), tail.size());

        // Played whole: exactly the frames the reader gives, in blocks of 960.
        auto played = playToTheEnd(path, std::nullopt);
        EXPECT_EQ(played.frames, audio.size());
        EXPECT_EQ(played.position, audio.size());
        EXPECT_EQ(played.samples, read);
        EXPECT_EQ(played.blocks, (std::vector<std::ptrdiff_t>{960, 960, 580}));
        EXPECT_EQ(played.closes, 1);

        // Played over a range that runs past the part: from its lower bound to the part's end.
        played = playToTheEnd(path, PlaybackRange{50'000, 250'000, {1'000, 5'000}});
        EXPECT_EQ(played.frames, 1'500u);
        EXPECT_EQ(played.position, 1'500u);
        EXPECT_EQ(played.samples, std::vector<float>(read.begin() + 1'000, read.end()));
    }
}

} // namespace
} // namespace corvane::server
