/*
 * Checks the 44-byte WAV header and its repair after a writer left the lengths at 0. The tests
 * read single fields back from the raw bytes, with field16 here and field32 from the shared
 * support, and look at them again after patchLengths(). Both needsRepair() and patchLengths() work
 * on a file on disk.
 */
#include <cstring>
#include <fstream>
#include <system_error>

#include <gtest/gtest.h>

#include "CorvaneServer/Recording/JSONObjectReader.hpp"
#include "CorvaneServer/Recording/WAVHeader.hpp"
#include "CorvaneServer/Recording/tests/RecordingTestSupport.hpp"

namespace corvane::server {
namespace {

using namespace testing;

// Little-endian: the byte at `at` is the low one, so 0x10 0x00 reads as 16. Each char goes through
// uint8_t first, since a negative char would otherwise spread its sign bits over the result.
std::uint16_t field16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

// A header as the writer leaves it open (lengths 0) followed by `dataBytes` bytes of samples.
std::string openPart(std::size_t dataBytes) {
    const auto header = WAVHeader::header(48'000, 1, 16, 0);
    return std::string(header.begin(), header.end()) + std::string(dataBytes, '\x01');
}

TEST(WAVHeader, HoldsTheFieldsOfA48kHzMonoPart) {
    const auto h = WAVHeader::header(48'000, 1, 16, 0);
    const std::string bytes(h.begin(), h.end());
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(field32(bytes, 4), 0u);
    EXPECT_EQ(field32(bytes, 16), 16u);
    EXPECT_EQ(field16(bytes, 20), 1u);
    EXPECT_EQ(field16(bytes, 22), 1u);
    EXPECT_EQ(field32(bytes, 24), 48'000u);
    // Bytes per second: 48,000 frames of 2 bytes each.
    EXPECT_EQ(field32(bytes, 28), 96'000u);
    EXPECT_EQ(field16(bytes, 32), 2u);
    EXPECT_EQ(field16(bytes, 34), 16u);
    EXPECT_EQ(field32(bytes, 40), 0u);
    const auto withData = WAVHeader::header(8'000, 2, 16, 2'000);
    // The RIFF length leaves out the first 8 bytes of the file: 36 more header bytes plus 2,000 of
    // data.
    EXPECT_EQ(field32(std::string(withData.begin(), withData.end()), 4), 2'036u);
}

// The lengths come from the file size: a 47-byte file has 3 data bytes and a RIFF length of 39,
// the odd byte included.
TEST(WAVHeader, RepairAndPatchingFollowTheFileSize) {
    struct Case {
        const char* name;
        std::string content;
        bool needsRepair;
        std::uint32_t riffAfterPatch, dataAfterPatch;
    };
    const std::vector<Case> cases = {
        {"header only", openPart(0), false, 0, 0},
        {"left open with 1,000 samples", openPart(2'000), true, 2'036, 2'000},
        {"an odd trailing byte", openPart(3), true, 39, 3},
        {"shorter than a header", std::string(20, 'R'), false, 0, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto path = dir / "p.wav";
        writeFile(path, c.content);
        EXPECT_EQ(WAVHeader::needsRepair(path), c.needsRepair) << c.name;
        WAVHeader::patchLengths(path);
        const auto after = readTextFile(path);
        ASSERT_TRUE(after) << c.name;
        EXPECT_EQ(after->size(), c.content.size()) << c.name;
        // Leaving the loop body here also keeps field32 from reading offset 40 of the 20-byte
        // case, where at() would throw.
        if (c.content.size() <= WAVHeader::size) {
            EXPECT_EQ(*after, c.content) << c.name << ": a file without samples is left alone";
            continue;
        }
        EXPECT_EQ(field32(*after, 4), c.riffAfterPatch) << c.name;
        EXPECT_EQ(field32(*after, 40), c.dataAfterPatch) << c.name;
        EXPECT_FALSE(WAVHeader::needsRepair(path)) << c.name;
        EXPECT_EQ(after->substr(WAVHeader::size), c.content.substr(WAVHeader::size)) << c.name;
    }
}

// The check answers false when it cannot read the file, while patching throws, so such a failure
// surfaces only from patchLengths().
TEST(WAVHeader, MissingOrUnreadableFilesNeedNoRepairAndCannotBePatched) {
    TempDir dir;
    EXPECT_FALSE(WAVHeader::needsRepair(dir / "missing.wav"));
    EXPECT_THROW(WAVHeader::patchLengths(dir / "missing.wav"), std::system_error);
    // A directory opens but cannot be read.
    std::filesystem::create_directory(dir / "dir.wav");
    EXPECT_FALSE(WAVHeader::needsRepair(dir / "dir.wav"));
    EXPECT_THROW(WAVHeader::patchLengths(dir / "dir.wav"), std::system_error);
}

} // namespace
} // namespace corvane::server
