/*
 * Drives the IQ file reader and writer against real files in temporary directories. The reader
 * tests put samples and a sidecar on disk, open the pair by stem or by either name, and compare
 * error fields, read counts or floats with known data. The writer tests go the other way, from
 * buffers in memory through write and finish to the bytes and sidecar left behind. A reader needs
 * its sidecar in place before it is built, and a writer's sidecar appears only once finish has
 * run.
 */
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "EngineCore/DSP/Kernels/CU8Table.hpp"
#include "EngineCore/Devices/IQFileReader.hpp"
#include "EngineCore/Devices/IQFileWriter.hpp"
#include "EngineCore/Devices/IQSidecar.hpp"
#include "EngineCore/SampleStorage.hpp"
#include "IQTestSupport.hpp"
#include "NoPermissionOverride.hpp"

namespace corvane::engine {
namespace {

using testing::errorOf;
using testing::TempDir;
using testing::writeFile;

// The samples of a reader up to the end of the file, read in reads of at most
// `chunk`.
std::vector<float> readAll(IQFileReader& reader, std::ptrdiff_t chunk = 4096) {
    // One block serves every read, and view(n) trims it to the samples just delivered, so
    // leftovers of a longer earlier read stay out of the result.
    SampleStorage block(chunk, SampleFormat::cf32);
    std::vector<float> out;
    for (;;) {
        const auto n = reader.read(block.view());
        // Zero means the end of the file as it stands now. The growing-file test calls this again
        // on the same reader after appending and gets the new samples.
        if (n == 0)
            return out;
        const auto floats = block.view(n).floats();
        out.insert(out.end(), floats.begin(), floats.end());
    }
}

TEST(IQFileReader, OpeningFailuresInTheirOrder) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder.cf32");
    writeFile(dir / "nosamples.json", testing::sidecarText(48000, 1));
    ASSERT_EQ(::mkfifo((dir / "pipe.cf32").c_str(), 0600), 0);
    writeFile(dir / "pipe.json", testing::sidecarText(48000, 1));
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    // This one is a regular file, so the check of the samples file passes and the FIFO beside it
    // is what gets refused.
    writeFile(dir / "fifo.cf32", "");

    // `target` is the path the error blames, which need not be the one given: "absent.cf32" is
    // missing itself, yet its sidecar is reported because that is looked for first. "nosamples"
    // has a sidecar but no samples under either suffix, and the error then names the cf32 file.
    const struct {
        std::string given;
        std::string code;
        std::string message;
        std::string target;
    } cases[] = {
        {"absent", "DEVICE_IO", "cannot stat sidecar: No such file or directory", "absent.json"},
        {"absent.cf32", "DEVICE_IO", "cannot stat sidecar: No such file or directory", "absent.json"},
        // No sidecar either: the kind of the given path is checked before the
        // sidecar is looked for.
        {"folder.cf32", "INVALID_ARGUMENT", "IQ file is not a regular file", "folder.cf32"},
        {"nosamples", "DEVICE_IO", "cannot stat IQ file: No such file or directory", "nosamples.cf32"},
        // FIFOs are refused from their status, never opened, so nothing hangs.
        {"pipe", "INVALID_ARGUMENT", "IQ file is not a regular file", "pipe.cf32"},
        {"pipe.cf32", "INVALID_ARGUMENT", "IQ file is not a regular file", "pipe.cf32"},
        {"fifo.cf32", "INVALID_ARGUMENT", "sidecar is not a regular file", "fifo.json"},
    };
    for (const auto& c : cases) {
        const auto error = errorOf([&] { IQFileReader reader(dir / c.given); });
        ASSERT_TRUE(error) << c.given;
        EXPECT_EQ(error->code(), c.code) << c.given;
        EXPECT_EQ(error->message(), c.message) << c.given;
        EXPECT_EQ(error->target(), dir / c.target) << c.given;
    }
}

// Files whose status reads but which will not open: the sidecar's open is part of reading it.
TEST(IQFileReader, FilesThatWillNotOpen) {
    TempDir dir;
    testing::writeCF32Pair(dir / "closedsidecar", 4);
    // Taking away all permissions leaves stat working, since that needs search permission on the
    // directory only. The failure therefore comes from open.
    std::filesystem::permissions(dir / "closedsidecar.json", std::filesystem::perms::none);
    testing::writeCF32Pair(dir / "closedsamples", 4);
    std::filesystem::permissions(dir / "closedsamples.cf32", std::filesystem::perms::none);
    const struct {
        std::string given;
        std::string message;
        std::string target;
    } cases[] = {
        {"closedsidecar", "cannot read sidecar: Permission denied", "closedsidecar.json"},
        {"closedsamples", "cannot open IQ file: Permission denied", "closedsamples.cf32"},
    };
    for (const auto& c : cases) {
        std::optional<EngineError> error;
        // A process that may override file modes, such as root, would open these files anyway. The
        // result leaves the callback through the captured optional, so the checks can run outside
        // it.
        testing::withoutPermissionOverride(
            [&] { error = errorOf([&] { IQFileReader reader(dir / c.given); }); });
        ASSERT_TRUE(error) << c.given;
        EXPECT_EQ(error->code(), "DEVICE_IO") << c.given;
        EXPECT_EQ(error->message(), c.message) << c.given;
        EXPECT_EQ(error->target(), dir / c.target) << c.given;
    }
    // Loading the sidecar without a reader gives the same message, so the text comes from the
    // sidecar code and not from the reader.
    std::optional<EngineError> sidecar;
    testing::withoutPermissionOverride(
        [&] { sidecar = errorOf([&] { IQSidecar::load(dir / "closedsidecar"); }); });
    ASSERT_TRUE(sidecar);
    EXPECT_EQ(sidecar->message(), "cannot read sidecar: Permission denied");
}

TEST(IQFileReader, FormatComesFromTheSamplesFileName) {
    TempDir dir;
    // The length is passed because the first byte is zero: built from the bare literal, the string
    // would stop there and hold nothing.
    writeFile(dir / "bytes.cu8", std::string("\x00\xff", 2));
    writeFile(dir / "bytes.json", testing::sidecarText(48000, 1));
    // The sidecar claims cu8 while the samples beside it are cf32. The expected formats below
    // follow the suffix of the samples file chosen, not this member.
    testing::writeCF32Pair(dir / "both", 1, 48000, 1, ", \"format\": \"cu8\"");
    writeFile(dir / "both.cu8", std::string("\x00\xff", 2));
    const struct {
        std::string given;
        SampleFormat format;
    } cases[] = {{"bytes.json", SampleFormat::cu8},
                 {"bytes", SampleFormat::cu8},
                 {"both.json", SampleFormat::cf32},
                 {"both.cf32", SampleFormat::cf32},
                 {"both.cu8", SampleFormat::cu8}};
    for (const auto& c : cases) {
        IQFileReader reader(dir / c.given);
        EXPECT_EQ(reader.sourceFormat(), c.format) << c.given;
        // One sample either way: two bytes of cu8 or eight of cf32. Reading the cf32 file as cu8
        // would count four.
        EXPECT_EQ(reader.sampleCount(), 1u);
    }
}

TEST(IQFileReader, TrailingPartOfASampleIsNeverDelivered) {
    TempDir dir;
    testing::writeCF32Pair(dir / "rec", 12);
    testing::appendFile(dir / "rec.cf32", "abc");
    // The second argument caps a read at 5 samples although the block holds 8. The file has 12 * 8
    // + 3 = 99 bytes, which is 12 whole samples, so the reads give 5, 5, 2 and then 0.
    IQFileReader reader(dir / "rec", 5);
    EXPECT_EQ(reader.sampleCount(), 12u);
    SampleStorage block(8, SampleFormat::cf32);
    std::vector<std::ptrdiff_t> counts;
    // Starting at -1 lets the loop in, and the final 0 is recorded before the condition sees it.
    for (std::ptrdiff_t n = -1; n != 0;)
        counts.push_back(n = reader.read(block.view()));
    EXPECT_EQ(counts, (std::vector<std::ptrdiff_t>{5, 5, 2, 0}));
    EXPECT_EQ(reader.sampleIndex(), 12u);
}

TEST(IQFileReader, CU8BytesMapThroughTheSharedTable) {
    TempDir dir;
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes.push_back(static_cast<char>(b));
    writeFile(dir / "all.cu8", bytes);
    writeFile(dir / "all.json", testing::sidecarText(48000, 1));
    IQFileReader reader(dir / "all.cu8");
    // 256 bytes are 128 samples, so blocks of 100 split the table into reads of 100 and 28.
    const auto floats = readAll(reader, 100);
    ASSERT_EQ(floats.size(), 256u);
    for (int b = 0; b < 256; ++b) {
        // Comparing bytes is stricter than ==, which would let -0 pass for +0.
        EXPECT_EQ(std::memcmp(&floats[b], &kCU8ToFloat[b], sizeof(float)), 0) << b;
    }
    EXPECT_EQ(floats[0], -1.0f);
    EXPECT_EQ(floats[255], 1.0f);
    // The two middle codes lie half a step either side of zero: (127 - 127.5) / 127.5 =
    // -0.00392157, and 128 gives the same with a plus sign. No byte maps to exactly zero.
    EXPECT_FLOAT_EQ(floats[127], -0.0039215689f);
    EXPECT_FLOAT_EQ(floats[128], 0.0039215689f);
}

TEST(IQFileReader, SmallBlocksAndRewind) {
    TempDir dir;
    testing::writeCF32Pair(dir / "rec", 3);
    IQFileReader reader(dir / "rec", 0);
    SampleStorage block(10, SampleFormat::cf32);
    // An empty block also returns 0, with the position unchanged, so a 0 marks the end only when
    // the block had room.
    EXPECT_EQ(reader.read(block.view(0)), 0);
    EXPECT_EQ(reader.sampleIndex(), 0u);
    EXPECT_EQ(reader.read(block.view()), 1) << "maxBlock 0 reads one sample at a time";
    EXPECT_EQ(reader.read(block.view()), 1);
    EXPECT_EQ(reader.sampleIndex(), 2u);
    reader.rewind();
    EXPECT_EQ(reader.sampleIndex(), 0u);
    // After two of three samples the next read would give the third. Getting the ramp's first
    // pair, 0 and -0.5, shows that the file position moved back and not just the index.
    EXPECT_EQ(reader.read(block.view()), 1);
    EXPECT_EQ(block.view(1).floats()[0], 0.0f);
    EXPECT_EQ(block.view(1).floats()[1], -0.5f);
}

TEST(IQFileReader, GrowingFileStaysAlignedAcrossPartialSamples) {
    for (const auto format : {SampleFormat::cf32, SampleFormat::cu8}) {
        TempDir dir;
        const std::size_t bps = static_cast<std::size_t>(bytesPerSample(format));
        std::string all;
        std::vector<float> expected;
        if (format == SampleFormat::cf32) {
            expected = testing::rampCF32(8);
            all = testing::bytesOf(expected);
        } else {
            for (int i = 0; i < 16; ++i) {
                // Bytes 3, 19, 35 up to 243: sixteen different values, so a stream shifted by one
                // byte cannot match the expected floats.
                all.push_back(static_cast<char>(i * 16 + 3));
                expected.push_back(kCU8ToFloat[i * 16 + 3]);
            }
        }
        const std::string path = dir / (format == SampleFormat::cf32 ? "rec.cf32" : "rec.cu8");
        writeFile(dir / "rec.json", testing::sidecarText(48000, 1));
        // 2.5 samples, then half a sample, then the rest.
        const std::size_t cuts[] = {2 * bps + bps / 2, 3 * bps, all.size()};
        writeFile(path, all.substr(0, cuts[0]));
        IQFileReader reader(path);
        std::vector<float> got;
        std::size_t written = cuts[0];
        for (const std::size_t cut : cuts) {
            // On the first pass `written` equals `cut`, so nothing is appended and the reader
            // meets the file ending in half a sample.
            testing::appendFile(path, all.substr(written, cut - written));
            written = cut;
            // The first pass yields 2 samples and leaves half of the third. The second must join
            // that half with the new bytes into one sample; losing it would shift all later
            // floats.
            const auto more = readAll(reader);
            got.insert(got.end(), more.begin(), more.end());
        }
        EXPECT_EQ(got, expected) << (format == SampleFormat::cf32 ? "cf32" : "cu8");
    }
}

TEST(IQFileWriter, WritesCF32AndTheSidecarOnlyAtFinish) {
    TempDir dir;
    IQSidecar sidecar;
    // Both the format here and the .cu8 name below disagree with what is written. The writer
    // stores cf32, swaps the suffix and corrects the format in the saved sidecar.
    sidecar.format = "cu8";
    sidecar.sampleRate = 2'400'000;
    sidecar.centerHz = 100'000'000;
    sidecar.label = "kept";
    IQFileWriter writer(dir / "rec.cu8", sidecar);
    EXPECT_EQ(writer.samplesPath(), dir / "rec.cf32");
    auto ramp = testing::rampCF32(70);
    writer.write(SampleBuffer{ramp.data(), 50, SampleFormat::cf32});
    // 50 samples are 100 floats, hence the offset; the two writes must join without a gap.
    writer.write(SampleBuffer{ramp.data() + 100, 20, SampleFormat::cf32});
    EXPECT_FALSE(std::filesystem::exists(dir / "rec.json"));
    writer.finish();
    const IQSidecar saved = IQSidecar::load(dir / "rec");
    EXPECT_EQ(saved.format, "cf32");
    EXPECT_EQ(saved.samples, 70u);
    EXPECT_EQ(saved.label, "kept");
    EXPECT_EQ(testing::readFile(dir / "rec.cf32"), testing::bytesOf(ramp));
    EXPECT_FALSE(std::filesystem::exists(dir / "rec.cu8"));

    // The marker would be overwritten if a second finish saved the sidecar again.
    writeFile(dir / "rec.json", "changed");
    writer.finish();
    EXPECT_EQ(testing::readFile(dir / "rec.json"), "changed") << "a second finish writes nothing";
    const auto late = errorOf([&] { writer.write(SampleBuffer{ramp.data(), 1, SampleFormat::cf32}); });
    ASSERT_TRUE(late);
    EXPECT_EQ(late->message(), "write failed: errno " + std::to_string(EBADF));

    { IQFileWriter abandoned(dir / "gone", sidecar); }
    // Destroying a writer without finish keeps the samples but saves no sidecar, so a missing
    // sidecar marks an unfinished recording.
    EXPECT_TRUE(std::filesystem::exists(dir / "gone.cf32"));
    EXPECT_FALSE(std::filesystem::exists(dir / "gone.json"));

    const auto create = errorOf([&] { IQFileWriter writer(dir / "no/such/dir/rec", sidecar); });
    ASSERT_TRUE(create);
    EXPECT_EQ(create->code(), "DEVICE_IO");
    EXPECT_EQ(create->message(), "cannot create IQ file");
    EXPECT_EQ(create->target(), dir / "no/such/dir/rec.cf32");
}

// A file-size limit makes a block fail halfway; it runs in a child so the limit
// stays there.
TEST(IQFileWriter, FailedWriteIsCutBackAndReported) {
    TempDir dir;
    const std::string stem = dir / "rec";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills a process that exceeds the limit. Ignored, it leaves write
        // to fail with EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        // Room for 1000 samples and half of another. Three blocks of 300 take 7200 bytes, and the
        // fourth gets 804 bytes in before the limit stops it.
        const rlimit limit{8 * 1000 + 4, 8 * 1000 + 4};
        // The child reports through exit codes 10 to 13, one for each check, because its
        // assertions would not reach the parent. _exit also skips destructors, so the child's copy
        // of `dir` is not torn down while the parent still needs the directory.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(10);
        IQSidecar sidecar;
        sidecar.sampleRate = 48000;
        IQFileWriter writer(stem, sidecar);
        auto block = testing::rampCF32(300);
        for (int i = 0; i < 3; ++i)
            writer.write(SampleBuffer{block.data(), 300, SampleFormat::cf32});
        const auto error = errorOf([&] {
            writer.write(SampleBuffer{block.data(), 300, SampleFormat::cf32});
        });
        if (!error)
            ::_exit(11);
        if (error->code() != "DEVICE_IO" ||
            error->message() != "write failed: errno " + std::to_string(EFBIG))
            ::_exit(12);
        // The 100 whole samples of the fourth block that did fit are not counted: a block counts
        // entirely or not at all.
        if (writer.samplesWritten() != 900)
            ::_exit(13);
        writer.finish();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // 7200 bytes, so the partial block was cut off and the file agrees with the sidecar's count.
    EXPECT_EQ(std::filesystem::file_size(stem + ".cf32"), 900u * 8);
    EXPECT_EQ(IQSidecar::load(stem).samples, 900u);
}

} // namespace
} // namespace corvane::engine
