/*
 * Feeds hand-built HDLC bit streams into the deframer and compares the frames it hands out and its
 * two counters with what each stream should give. Bodies get check bytes from withFCS, then flags
 * and stuffing from hdlc, and feed runs the bits through a fresh Deframer, so no case sees
 * another's state.
 */
#include "pkg/decoders/ax25/Deframer.hpp"

#include "pkg/decoders/ax25/tests/support/HdlcBits.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::tools::ax25 {
namespace {

std::vector<std::uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

using testing::withFCS;

std::vector<int> hdlc(const std::string& body) {
    return testing::hdlcBits(body);
}

struct Fed {
    std::vector<std::string> frames;
    std::uint64_t checked = 0, bad = 0;
};

Fed feed(const std::vector<int>& bits) {
    Deframer d;
    Fed out;
    std::int64_t i = 0;
    for (const int b : bits) {
        d.feed(b, i++, [&](const std::string& f, std::int64_t) { out.frames.push_back(f); });
    }
    out.checked = d.frames();
    out.bad = d.bad();
    return out;
}

TEST(Ax25DeframerTest, TheCheckSequenceIsCrc16X25LowByteFirst) {
    EXPECT_TRUE(checkFCS(bytes("123456789\x6e\x90")));
    EXPECT_FALSE(checkFCS(bytes("123456789\x90\x6e")));
    EXPECT_FALSE(checkFCS(bytes("12")));
}

TEST(Ax25DeframerTest, FramesBetweenFlags) {
    const std::string stuffed = std::string(15, '\xff'); // every byte needs stuffing
    struct Case {
        const char* what;
        std::vector<int> bits;
        std::size_t frames;
        std::uint64_t checked, bad;
    };
    // The opening flag takes indexes 0 to 7, so index 30 is bit 6 of the third 'A' (0x41), a 1
    // turned to 0. No run of ones grows, so flags and stuffing still hold and only the check
    // fails.
    auto corrupt = hdlc(withFCS(std::string(20, 'A')));
    corrupt[30] ^= 1;
    // Index 40 lies after the flag and four 'B' bytes (0x42). The bits on both sides are 0, so the
    // run is exactly seven ones.
    auto aborted = hdlc(withFCS(std::string(20, 'B')));
    aborted.insert(aborted.begin() + 40, {1, 1, 1, 1, 1, 1, 1});
    const std::vector<Case> cases = {
        {"a good frame with stuffed bits", hdlc(withFCS(stuffed)), 1, 1, 0},
        {"back-to-back flags close an empty frame", hdlc(""), 0, 0, 0},
        {"16 bytes are not even checked", hdlc(withFCS(std::string(14, 'x'))), 0, 0, 0},
        {"17 bytes are checked", hdlc(withFCS(std::string(15, 'x'))), 1, 1, 0},
        {"a flipped bit fails the check", corrupt, 0, 1, 1},
        {"seven ones abort the frame", aborted, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto fed = feed(c.bits);
        EXPECT_EQ(fed.frames.size(), c.frames) << c.what;
        EXPECT_EQ(fed.checked, c.checked) << c.what;
        EXPECT_EQ(fed.bad, c.bad) << c.what;
    }
    // The sink gets the body without its two check bytes.
    EXPECT_EQ(feed(hdlc(withFCS(stuffed))).frames.at(0), stuffed);
}

} // namespace
} // namespace corvane::tools::ax25
