/*
 * Checks the level graph of WAV files against three independent sources: a plain sample-by-sample
 * calculation, sox, and files written by Python. Small helpers build a WAV byte by byte, from
 * samples to chunks to the whole file, so a test can bend a single field and leave the rest valid.
 * The bytes go to a temporary folder, LevelGraph::columns reads them back, and the result is
 * compared with oracle() or, for refused files, with the error kind that failure() extracts. The
 * sox and Python tests need those programs on the path.
 */
#include "CorvaneClient/Recordings/LevelGraph.hpp"
#include "EnvironmentLocale.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

namespace corvane::app {
namespace {
namespace level_graph_cases {

namespace fs = std::filesystem;
using Kind = LevelGraph::ReadError::Kind;

struct Folder {
    fs::path path;
    Folder() {
        // mkdtemp replaces the X characters in the buffer it is given, so it needs a writable
        // string of its own.
        std::string name = (fs::temp_directory_path() / "corv-levels-XXXXXX").string();
        path = ::mkdtemp(name.data());
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

void le(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A given size goes into the header in place of the payload's length, which lets tests write a
// header that disagrees with the data. The pad byte after an odd payload is not counted: "abc" has
// size 3 but takes 12 bytes with its header.
std::string chunk(const std::string& id, const std::string& payload, std::optional<uint32_t> size = std::nullopt) {
    std::string out = id;
    le(out, size.value_or(static_cast<uint32_t>(payload.size())), 4);
    out += payload;
    if (payload.size() % 2 == 1)
        out += '\0';
    return out;
}

// Builds the 16-byte PCM layout. One channel of 16 bits gives 96000 bytes a second and 2 bytes a
// frame; the refusal cases change the tag, channels or bits and the derived fields follow.
std::string format(uint16_t tag, uint16_t channels, uint16_t bits) {
    std::string f;
    le(f, tag, 2);
    le(f, channels, 2);
    le(f, 48000, 4);
    le(f, 48000u * channels * bits / 8, 4);
    le(f, channels * bits / 8, 2);
    le(f, bits, 2);
    return chunk("fmt ", f);
}

std::string samples(const std::vector<int16_t>& values) {
    std::string out;
    for (int16_t v : values)
        le(out, static_cast<uint16_t>(v), 2);
    return out;
}

// The RIFF size stays 0 in files the tests expect to read, so the reader must not depend on it.
// The explicit length 4 is needed because a plain literal would end at its first NUL.
std::string wave(const std::string& chunks) { return "RIFF" + std::string("\0\0\0\0", 4) + "WAVE" + chunks; }

void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The graph as the rule reads, one sample at a time.
std::vector<float> oracle(const std::vector<int16_t>& s, uint64_t columns) {
    // At most one column a sample, so no column is empty. With no samples k is 0, the loop is
    // skipped and neither the division by n nor k - 1 is reached.
    const uint64_t n = s.size(), k = std::min<uint64_t>(n, columns);
    std::vector<double> sums(k);
    std::vector<uint64_t> counts(k);
    for (uint64_t g = 0; g < n; ++g) {
        // 100 samples into 7 columns: sample 14 gives 98 / 100 = 0 and sample 15 gives 105 / 100 =
        // 1, so the first column holds 15 samples.
        const uint64_t j = std::min(k * g / n, k - 1);
        sums[j] += (s[g] / 32768.0) * (s[g] / 32768.0);
        ++counts[j];
    }
    std::vector<float> out;
    for (uint64_t j = 0; j < k; ++j)
        out.push_back(counts[j] ? LevelGraph::level(sums[j] / static_cast<double>(counts[j])) : 0.0f);
    return out;
}

// Returns nullopt when the file was read without a ReadError; other exceptions pass through and
// fail the test. The column count must be above 0, or the file would not be opened.
std::optional<Kind> failure(const std::string& path) {
    try {
        LevelGraph::columns(path, 8);
    } catch (const LevelGraph::ReadError& e) {
        EXPECT_EQ(e.path, path);
        return e.kind;
    }
    return std::nullopt;
}

// The cases fit 1.6 columns a second, held between 4 and 40: 10 seconds give 16, and 3.1 seconds
// give 4.96, counted as 5. Negative and non-finite lengths get the minimum.
TEST(LevelGraphTest, ColumnCounts) {
    const std::pair<double, int> cases[] = {{0, 4}, {-1, 4}, {INFINITY, 4}, {NAN, 4}, {1, 4}, {2.5, 4},
                                            {3.1, 5}, {10, 16}, {25, 40}, {1e300, 40}};
    for (const auto& [seconds, count] : cases)
        EXPECT_EQ(LevelGraph::columnCount(seconds), count) << seconds;
}

// level() takes a mean square, not an RMS: 0.001 is -30 dB, and (-30 + 60) / 60 is 0.5. Infinity
// gives 0, not full scale.
TEST(LevelGraphTest, Levels) {
    EXPECT_EQ(LevelGraph::level(1), 1.0f);
    EXPECT_FLOAT_EQ(LevelGraph::level(0.001), 0.5f);
    EXPECT_EQ(LevelGraph::level(0), 0.0f);
    EXPECT_EQ(LevelGraph::level(-1), 0.0f);
    EXPECT_EQ(LevelGraph::level(NAN), 0.0f);
    EXPECT_EQ(LevelGraph::level(INFINITY), 0.0f);
    EXPECT_EQ(LevelGraph::level(1e-9), 0.0f);
    Folder dir;
    // Dividing by 32768 makes -32768 exactly full scale, while 32767 falls just short of it.
    // -16384 is half scale, -6.02 dB, so 53.98 / 60 gives 0.8997.
    const struct {
        int16_t value;
        float level;
        float within;
    } cases[] = {{0, 0, 0}, {-32768, 1, 0}, {32767, 0.9999956f, 1e-6f}, {-16384, 0.8997f, 1e-4f}};
    for (const auto& c : cases) {
        write(dir.file("c.wav"), wave(format(1, 1, 16) + chunk("data", samples(std::vector<int16_t>(50, c.value)))));
        const auto graph = LevelGraph::columns(dir.file("c.wav"), 1);
        ASSERT_EQ(graph.size(), 1u);
        EXPECT_NEAR(graph[0], c.level, c.within) << c.value;
    }
}

TEST(LevelGraphTest, ColumnsOfSamples) {
    Folder dir;
    std::vector<int16_t> ramp;
    for (int i = 0; i < 100; ++i)
        ramp.push_back(static_cast<int16_t>(i * 300 - 15000));
    // Covers more columns than samples, uneven splits, a single sample and zero columns, which
    // must give an empty graph.
    const struct {
        size_t samples;
        int columns;
    } cases[] = {{10, 16}, {100, 40}, {100, 7}, {1, 4}, {100, 0}};
    for (const auto& c : cases) {
        const std::vector<int16_t> s(ramp.begin(), ramp.begin() + static_cast<long>(c.samples));
        write(dir.file("r.wav"), wave(format(1, 1, 16) + chunk("data", samples(s))));
        const auto graph = LevelGraph::columns(dir.file("r.wav"), c.columns);
        EXPECT_EQ(graph, c.columns < 1 ? std::vector<float>{} : oracle(s, static_cast<uint64_t>(c.columns)))
            << c.samples << " into " << c.columns;
    }
    // An empty data chunk, and one with an odd last byte.
    write(dir.file("e.wav"), wave(format(1, 1, 16) + chunk("data", "")));
    EXPECT_TRUE(LevelGraph::columns(dir.file("e.wav"), 4).empty());
    // Five bytes hold two whole samples; the fifth byte is dropped, and two samples give two
    // columns although four were asked for.
    write(dir.file("o.wav"), wave(format(1, 1, 16) + chunk("data", samples({-32768, -32768}) + "x")));
    EXPECT_EQ(LevelGraph::columns(dir.file("o.wav"), 4), (std::vector<float>{1, 1}));
}

TEST(LevelGraphTest, ChunkLayouts) {
    Folder dir;
    const std::vector<int16_t> s = {100, -200, 3000, -32768, 12000, 5, 7, 9};
    const auto expected = oracle(s, 8);
    const std::string data = samples(s);
    // The data is 16 bytes long. A stated size of 0 or of 1000 must both read to the end of the
    // file, while a correct size must stop before the LIST chunk that follows.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"plain", wave(format(1, 1, 16) + chunk("data", data))},
        {"size field 0", wave(format(1, 1, 16) + chunk("data", data, 0))},
        {"size beyond the file", wave(format(1, 1, 16) + chunk("data", data, 1000))},
        {"odd chunk with its pad", wave(chunk("junk", "abc") + format(1, 1, 16) + chunk("data", data))},
        {"a later format wins", wave(format(3, 2, 32) + chunk("LIST", "INFOxxxx") + format(1, 1, 16) + chunk("data", data))},
        {"data before others end", wave(format(1, 1, 16) + chunk("data", data) + chunk("LIST", "tail"))},
    };
    for (const auto& c : cases) {
        write(dir.file("w.wav"), c.bytes);
        EXPECT_EQ(LevelGraph::columns(dir.file("w.wav"), 8), expected) << c.what;
    }
}

TEST(LevelGraphTest, Refusals) {
    Folder dir;
    const std::string data = chunk("data", samples({1, 2, 3, 4}));
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"not RIFF", "RIFX" + wave(format(1, 1, 16) + data).substr(4)},
        {"not WAVE", "RIFF\0\0\0\0AVI " + format(1, 1, 16) + data},
        {"short", "RIFF"},
        {"float", wave(format(3, 1, 32) + data)},
        {"stereo", wave(format(1, 2, 16) + data)},
        {"8-bit", wave(format(1, 1, 8) + data)},
        {"data first", wave(data + format(1, 1, 16))},
        {"ends in the chunk list", wave(format(1, 1, 16) + "LIS")},
        {"short format chunk", wave(chunk("fmt ", "\1\0\1\0") + data)},
    };
    for (const auto& c : cases) {
        write(dir.file("x.wav"), c.bytes);
        EXPECT_EQ(failure(dir.file("x.wav")), Kind::notARecordingWAV) << c.what;
    }
    EXPECT_EQ(failure(dir.file("missing.wav")), Kind::unreadable);
    // A FIFO or a directory in the part's place fails at once.
    ASSERT_EQ(::mkfifo(dir.file("fifo.wav").c_str(), 0600), 0);
    // An ordinary open for reading would block here, as nothing writes to the FIFO. Unlike an
    // absent file, it counts as the wrong kind of file.
    EXPECT_EQ(failure(dir.file("fifo.wav")), Kind::notARecordingWAV);
    EXPECT_EQ(failure(dir.path.string()), Kind::notARecordingWAV);
    EXPECT_TRUE(LevelGraph::columns(dir.file("missing.wav"), 0).empty()); // not touched
}

// Captures standard output alone, so callers add 2>&1 to see the rest. It reads to the end before
// pclose, which waits for the command and returns its status.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << out;
    return out;
}

TEST(LevelGraphTest, AgreesWithSox) {
    Folder dir;
    const std::string wav = dir.file("t.wav");
    // Five seconds at 0.5, then five at 0.01, make 480000 samples, so each of 16 columns covers
    // 30000 and the change falls exactly between columns 7 and 8. The expected levels are about
    // 0.85 and 0.28.
    run("sox -n -r 48000 -b 16 -c 1 '" + wav + "' synth 5 sine 1000 vol 0.5 : synth 5 sine 1000 vol 0.01 2>&1");
    const auto graph = LevelGraph::columns(wav, 16);
    ASSERT_EQ(graph.size(), 16u);
    const std::regex rms(R"(RMS\s+amplitude:\s+([0-9.eE+-]+))");
    for (int j = 0; j < 16; ++j) {
        // sox and this program both run under the test's locale: ask sox for C numbers, read them as C.
        const std::string stat = run("LC_ALL=C sox '" + wav + "' -n trim " + std::to_string(j * 30000) + "s 30000s stat 2>&1");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(stat, m, rms)) << stat;
        const std::string digits = m[1].str();
        double amplitude = 0;
        ASSERT_EQ(std::from_chars(digits.data(), digits.data() + digits.size(), amplitude).ec, std::errc()) << digits;
        const double expected = std::clamp((20 * std::log10(amplitude) + 60) / 60, 0.0, 1.0);
        EXPECT_NEAR(graph[static_cast<size_t>(j)], expected, 0.001) << j;
    }
}

TEST(LevelGraphTest, AgreesWithPythonWriters) {
    Folder dir;
    const std::string script = dir.file("make.py");
    std::ofstream(script) << R"(import struct, sys, wave
d = sys.argv[1]
samples = [int(10000 * ((i % 50) - 25) / 25) for i in range(4000)]
frames = struct.pack('<%dh' % len(samples), *samples)
with wave.open(d + '/plain.wav', 'wb') as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000); w.writeframes(frames)
fmt = struct.pack('<HHIIHH', 1, 1, 48000, 96000, 2, 16)
def riff(chunks):
    body = b'WAVE' + chunks
    return b'RIFF' + struct.pack('<I', len(body)) + body
def chunk(cid, payload, size=None):
    out = cid + struct.pack('<I', len(payload) if size is None else size) + payload
    return out + (b'\0' if len(payload) % 2 else b'')
open(d + '/list.wav', 'wb').write(riff(chunk(b'fmt ', fmt) + chunk(b'LIST', b'INFOISFT\x06\0\0\0corvan') + chunk(b'data', frames)))
open(d + '/odd.wav', 'wb').write(riff(chunk(b'odd ', b'abc') + chunk(b'fmt ', fmt) + chunk(b'data', frames)))
open(d + '/zero.wav', 'wb').write(riff(chunk(b'fmt ', fmt) + chunk(b'data', frames, 0)))
with wave.open(d + '/stereo.wav', 'wb') as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000); w.writeframes(frames)
ffmt = struct.pack('<HHIIHH', 3, 1, 48000, 192000, 4, 32)
open(d + '/float.wav', 'wb').write(riff(chunk(b'fmt ', ffmt) + chunk(b'data', struct.pack('<4f', 0.1, 0.2, 0.3, 0.4))))
)";
    run("python3 '" + script + "' '" + dir.path.string() + "' 2>&1");
    const auto plain = LevelGraph::columns(dir.file("plain.wav"), 12);
    ASSERT_EQ(plain.size(), 12u);
    // The same samples behind an extra chunk, an odd chunk with its pad or a data size of 0 must
    // give the same graph as the plain file.
    for (const char* name : {"list.wav", "odd.wav", "zero.wav"})
        EXPECT_EQ(LevelGraph::columns(dir.file(name), 12), plain) << name;
    for (const char* name : {"stereo.wav", "float.wav"})
        EXPECT_EQ(failure(dir.file(name)), Kind::notARecordingWAV) << name;
}

} // namespace level_graph_cases
} // namespace
} // namespace corvane::app
