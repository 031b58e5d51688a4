/*
 * Checks how WAVReader opens, refuses, reads and seeks in mono 16-bit PCM files. Fixtures come
 * from sox, for files another program wrote, and from chunk helpers, for headers with chosen
 * contents. Accepted files are read back as floats, with an empty block marking the end; refused
 * ones must fail in the constructor with an exact error. Ramp samples let a test recover the frame
 * number from a sample's value.
 */
#include "CorvaneServer/Recording/WAVReader.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "CorvaneServer/Recording/tests/PlaybackTestSupport.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::server {
namespace {

using engine::EngineError;
using namespace testing;

// Runs sox to make a fixture; the test fails if sox does not.
std::string soxFixture(const TempDir& dir, const std::string& name, const std::string& options) {
    const std::string path = dir / name;
    // -n gives sox no input file, and three seconds at 16,000 frames a second make 48,000 frames.
    // `options` stands before the path, so it sets the output format.
    const std::string command = "sox -n -r 16000 " + options + " '" + path + "' synth 3 sine 1000 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

void expectRefused(const std::string& path, const std::string& message) {
    EXPECT_EQ(errorOf([&] { WAVReader reader(path); }), EngineError::invalidArgument(message, path));
}

std::string notMono(const std::string& path, const std::string& values) {
    return path + " is not the mono 16-bit PCM WAV a recording writes (" + values + ")";
}

TEST(WAVReaderTest, OpensWhatSoxWritesAndReadsItInBlocks) {
    TempDir dir;
    const std::string path = soxFixture(dir, "p1.wav", "-b 16 -c 1");
    WAVReader reader(path);
    EXPECT_EQ(reader.sampleRate(), 16000u);
    EXPECT_EQ(reader.channels(), 1);
    EXPECT_EQ(reader.frames(), 48000u);
    EXPECT_EQ(reader.dataOffset(), 44u);

    std::size_t total = 0;
    float peak = 0;
    for (;;) {
        const std::vector<float> block = reader.read(960);
        if (block.empty())
            break;
        ASSERT_LE(block.size(), 960u);
        total += block.size();
        for (float s : block)
            peak = std::max(peak, std::abs(s));
    }
    EXPECT_EQ(total, 48000u);
    EXPECT_GT(peak, 0.5f); // a sine near full scale, not silence
    EXPECT_LT(peak, 1.0f);
    EXPECT_TRUE(reader.read(10).empty());
}

// The message repeats the format tag, sample width and channel count found in the file. sox gives
// the 24-bit file a tag other than 1, and the tag is reported as stored.
TEST(WAVReaderTest, RefusesWhatARecordingDoesNotWrite) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* soxOptions;
        const char* values;
    };
    const Case cases[] = {
        {"stereo.wav", "-b 16 -c 2", "format 1, 16-bit, 2 channel"},
        {"8bit.wav", "-b 8 -c 1", "format 1, 8-bit, 1 channel"},
        {"24bit.wav", "-b 24 -c 1", "format 65534, 24-bit, 1 channel"},
        {"float.wav", "-e floating-point -b 32 -c 1", "format 3, 32-bit, 1 channel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = soxFixture(dir, c.name, c.soxOptions);
        expectRefused(path, notMono(path, c.values));
    }
}

TEST(WAVReaderTest, RefusesBrokenFilesWithTheirOwnMessage) {
    TempDir dir;
    const std::string missing = dir / "missing.wav";
    expectRefused(missing, "cannot open " + missing);
    const std::string folder = dir / "folder.wav";
    std::filesystem::create_directory(folder);
    expectRefused(folder, "cannot open " + folder);
    const std::string fifo = dir / "fifo.wav";
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // blocking open in the reader would hang the test run.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    expectRefused(fifo, "cannot open " + fifo); // without a writer, opening it must not hang

    struct Case {
        const char* name;
        std::string bytes;
        std::string values; // empty: not a WAV file
    };
    const std::string data = chunk("data", pcm16(rampSamples(8)));
    // The zeros in nofmt, shortfmt and datafirst show that no usable "fmt " came before "data";
    // one of 14 bytes is too short to count. emptydata, onebyte and zerorate have an accepted
    // format and are refused for holding no full frame or a rate of 0, yet they get the same
    // message.
    const Case cases[] = {
        {"short.wav", "RIFF", ""},
        {"text.wav", "hello, this is not audio at all", ""},
        {"avi.wav", std::string("RIFF\x10\0\0\0AVI LIST", 16), ""},
        {"nofmt.wav", riffBytes(data), "format 0, 0-bit, 0 channel"},
        {"emptydata.wav", riffBytes(fmtChunk(1, 1, 8000, 16) + chunk("data", "")),
         "format 1, 16-bit, 1 channel"},
        {"onebyte.wav", riffBytes(fmtChunk(1, 1, 8000, 16) + chunk("data", "x")),
         "format 1, 16-bit, 1 channel"},
        {"zerorate.wav", riffBytes(fmtChunk(1, 1, 0, 16) + data), "format 1, 16-bit, 1 channel"},
        {"shortfmt.wav", riffBytes(chunk("fmt ", std::string(14, '\1')) + data),
         "format 0, 0-bit, 0 channel"},
        {"datafirst.wav", riffBytes(data + fmtChunk(1, 1, 8000, 16)), "format 0, 0-bit, 0 channel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        writeFile(path, c.bytes);
        expectRefused(path, c.values.empty() ? path + " is not a WAV file" : notMono(path, c.values));
    }
}

TEST(WAVReaderTest, TakesTheDataLengthFromTheFileWhenTheHeaderIsWrong) {
    TempDir dir;
    const std::string samples = pcm16(rampSamples(100));
    struct Case {
        const char* name;
        std::uint32_t declared;
        std::uint64_t frames;
    };
    // A declared length counts only up to the bytes really there, and 0 stands for the rest of the
    // file. 100 samples are 200 bytes, so 100,000 is cut to 200, while 120 gives 60 frames.
    const Case cases[] = {
        {"zero.wav", 0, 100},         // header never patched
        {"toolong.wav", 100000, 100}, // more than the file holds
        {"exact.wav", 200, 100},
        {"shorter.wav", 120, 60}, // a shorter declared length is believed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        writeRiff(path, fmtChunk(1, 1, 8000, 16) + chunk("data", samples, c.declared));
        WAVReader reader(path);
        EXPECT_EQ(reader.frames(), c.frames);
        EXPECT_EQ(reader.read(1000).size(), c.frames);
    }
}

TEST(WAVReaderTest, SkipsExtraChunksWithTheirPadByte) {
    TempDir dir;
    const std::string path = dir / "chunks.wav";
    // Odd-length chunks before "fmt " and between "fmt " and "data", and one after the data.
    writeRiff(path, chunk("JUNK", "abc") + fmtChunk(1, 1, 22050, 16) + chunk("LIST", "12345") +
                        chunk("data", pcm16(rampSamples(10))) + chunk("cue ", "trailing"));
    WAVReader reader(path);
    EXPECT_EQ(reader.sampleRate(), 22050u);
    EXPECT_EQ(reader.frames(), 10u);
    // RIFF header 12, JUNK 8 + 3 + 1 pad, "fmt " 8 + 16, LIST 8 + 5 + 1 pad, then the 8-byte data
    // header: 70. Without counting the pad bytes the reader would look for the next chunk one byte
    // early.
    EXPECT_EQ(reader.dataOffset(), 12u + 12 + 24 + 14 + 8);
    const std::vector<float> all = reader.read(100);
    ASSERT_EQ(all.size(), 10u); // the chunk behind the data is never read as audio
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(frameNumberOf(all[i]), int(i));
}

TEST(WAVReaderTest, ScalesSamplesAndIgnoresATrailingOddByte) {
    TempDir dir;
    const std::string path = dir / "scale.wav";
    writeRiff(path, fmtChunk(1, 1, 8000, 16) + chunk("data", pcm16({-32768, -1, 0, 16384, 32767}) + "z"));
    WAVReader reader(path);
    EXPECT_EQ(reader.frames(), 5u);
    const std::vector<float> all = reader.read(10);
    // Samples are divided by 32768, so -32768 becomes -1 and 32767 stays just under 1. Dividing
    // 16-bit values by a power of two is exact in float, which allows the comparison without a
    // tolerance.
    const std::vector<float> expected = {-1.0f, -1.0f / 32768, 0.0f, 0.5f, 32767.0f / 32768};
    EXPECT_EQ(all, expected);
}

TEST(WAVReaderTest, SeekClampsAndReadCountsAreBounded) {
    TempDir dir;
    const std::string path = dir / "seek.wav";
    writeMonoWav(path, 8000, rampSamples(50));
    WAVReader reader(path);
    struct Case {
        std::uint64_t seekTo;
        std::int64_t ask;
        std::size_t got;
        int first;
    };
    // One reader serves all rows, so seek() has to be absolute: after 900 it must return to 10.
    // Past frame 50 it stops at the end, and from 20 an ask for 100 gives the 30 left. Asking for
    // 0 or less gives nothing; a `first` of -1 marks the rows without a sample to check.
    const Case cases[] = {{0, 5, 5, 0},    {20, 100, 30, 20}, {49, 1, 1, 49}, {50, 1, 0, -1},
                          {900, 1, 0, -1}, {10, 0, 0, -1},    {10, -3, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seekTo);
        reader.seek(c.seekTo);
        const std::vector<float> got = reader.read(c.ask);
        ASSERT_EQ(got.size(), c.got);
        if (c.first >= 0) {
            EXPECT_EQ(frameNumberOf(got.front()), c.first);
        }
    }
    // Closing twice is allowed, and a closed reader still takes seek() and read() without
    // throwing, the read giving nothing.
    reader.close();
    reader.close();
    reader.seek(0);
    EXPECT_TRUE(reader.read(5).empty());
}

TEST(WAVReaderTest, MovesItsHandle) {
    TempDir dir;
    const std::string path = dir / "move.wav";
    writeMonoWav(path, 8000, rampSamples(4));
    WAVReader first(path);
    first.read(1);
    // The position moves along with the handle: one of the four frames was read before, so three
    // remain for the new reader.
    WAVReader second(std::move(first));
    EXPECT_FALSE(first.isOpen());
    EXPECT_TRUE(first.read(4).empty());
    ASSERT_EQ(second.read(4).size(), 3u);
}

} // namespace
} // namespace corvane::server
