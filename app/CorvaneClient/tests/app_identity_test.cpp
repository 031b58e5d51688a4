/*
 * Checks the identifiers a client gives itself: the 16 bytes of a ULID, their text, and the
 * metadata pairs built from an identity. The generator is driven with chosen times and, where the
 * bits matter, with a scripted random source, so its results can be compared byte for byte. It
 * remembers its last ULID, so the order of next() calls on one generator decides whether bits are
 * drawn or counted up.
 */
#include "CorvaneClient/Link/ClientIdentity.hpp"
#include "CorvaneClient/Link/Ulid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using corvane::app::ClientIdentity;
using corvane::app::ULID;
using corvane::app::UlidGenerator;
using std::chrono::milliseconds;
using std::chrono::system_clock;

constexpr const char* kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

system_clock::time_point atMs(long long ms) {
    return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(milliseconds(ms)));
}

// A random source that hands out the given ten-byte blocks in turn and counts its draws.
struct ScriptedRandom {
    std::deque<std::vector<std::uint8_t>> blocks;
    int draws = 0;

    // The returned function keeps a pointer to this object, so the ScriptedRandom must stay in
    // place for as long as the generator may draw.
    UlidGenerator::RandomSource source() {
        return [this](std::uint8_t* out, std::size_t n) {
            ++draws;
            // Once the script runs out, a draw is filled with 0x42; such a draw still counts, so
            // the checks on draws notice it.
            std::vector<std::uint8_t> b =
                blocks.empty() ? std::vector<std::uint8_t>(n, 0x42) : blocks.front();
            if (!blocks.empty()) {
                blocks.pop_front();
            }
            std::memcpy(out, b.data(), n);
        };
    }
};

// Pads at the front, so the tail lands in the low bytes. The tail may hold ten bytes at most,
// since the unsigned subtraction would wrap.
std::vector<std::uint8_t> tenBytes(std::vector<std::uint8_t> tail, std::uint8_t fill = 0) {
    std::vector<std::uint8_t> b(10 - tail.size(), fill);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// The last ten bytes; the six before them are the time.
std::vector<std::uint8_t> randomPart(const ULID& u) {
    return {u.bytes.begin() + 6, u.bytes.end()};
}

// Rebuilds the milliseconds from six bytes, highest first, the order that makes plain byte
// comparison follow time.
std::uint64_t timestamp(const ULID& u) {
    std::uint64_t ms = 0;
    for (int i = 0; i < 6; ++i) {
        ms = (ms << 8) | u.bytes[static_cast<std::size_t>(i)];
    }
    return ms;
}

// A second call in the same millisecond draws nothing and adds one to the ten random bytes as one
// big-endian number: 07 FF becomes 08 00. Ten FF bytes wrap to zero without touching the time.
TEST(UlidGeneratorTest, SameMillisecondIncrementsAndCarries) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> drawn;
        std::vector<std::uint8_t> expectedNext;
    };
    const std::vector<Case> cases = {
        {"plain increment", tenBytes({0x10}), tenBytes({0x11})},
        {"carry into the next byte", tenBytes({0x07, 0xFF}), tenBytes({0x08, 0x00})},
        {"all ones wrap to zero", std::vector<std::uint8_t>(10, 0xFF), std::vector<std::uint8_t>(10, 0x00)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRandom random{{c.drawn}};
        UlidGenerator g(random.source());
        const ULID first = g.next(atMs(1'700'000'000'123));
        const ULID second = g.next(atMs(1'700'000'000'123));
        EXPECT_EQ(randomPart(first), c.drawn);
        EXPECT_EQ(randomPart(second), c.expectedNext);
        EXPECT_EQ(timestamp(first), timestamp(second));
        EXPECT_EQ(random.draws, 1);
    }
}

// Bytes and text must agree on the order, which works because the alphabet's characters ascend in
// ASCII.
TEST(UlidGeneratorTest, SameMillisecondSortsAfter) {
    UlidGenerator g;
    const ULID a = g.next(atMs(5000));
    const ULID b = g.next(atMs(5000));
    EXPECT_LT(a, b);
    EXPECT_LT(a.string(), b.string());
}

// Any change of millisecond draws again, also a step back. The earlier time is then used as it is,
// so the second ULID sorts before the first.
TEST(UlidGeneratorTest, OtherMillisecondsDrawFreshBits) {
    struct Case {
        const char* name;
        long long firstMs;
        long long secondMs;
        std::uint64_t expectedSecondTimestamp;
    };
    const std::vector<Case> cases = {
        {"later millisecond", 1000, 1001, 1001},
        {"clock stepped back", 1000, 999, 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRandom random{{tenBytes({1}), tenBytes({9})}};
        UlidGenerator g(random.source());
        g.next(atMs(c.firstMs));
        const ULID second = g.next(atMs(c.secondMs));
        EXPECT_EQ(random.draws, 2);
        EXPECT_EQ(randomPart(second), tenBytes({9}));
        EXPECT_EQ(timestamp(second), c.expectedSecondTimestamp);
    }
}

TEST(UlidGeneratorTest, TimestampEdges) {
    struct Case {
        const char* name;
        system_clock::time_point at;
        std::uint64_t expected;
    };
    const std::vector<Case> cases = {
        {"before 1970", atMs(-5000), 0},
        {"epoch", atMs(0), 0},
        {"sub-millisecond truncated", atMs(12) + std::chrono::microseconds(999), 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UlidGenerator g;
        EXPECT_EQ(timestamp(g.next(c.at)), c.expected);
    }
}

// The time has six bytes, so 2^48 + 77 leaves 77, while 2^48 - 1 is the largest that passes whole.
TEST(UlidGeneratorTest, KeepsTheLow48BitsOfTheMilliseconds) {
    UlidGenerator g;
    EXPECT_EQ(timestamp(g.next(std::uint64_t{(1ULL << 48) + 77})), 77u);
    EXPECT_EQ(timestamp(g.next(std::uint64_t{(1ULL << 48) - 1})), (1ULL << 48) - 1);
}

// 26 characters of five bits hold 130 bits for 128, so the first one carries just the top three:
// all ones start with 7, and 0x80 in the first byte gives binary 100, a 4.
TEST(UlidTextTest, KnownTexts) {
    ULID zero;
    ULID ones;
    ones.bytes.fill(0xFF);
    ULID one;
    one.bytes[15] = 1;
    ULID topBit;
    topBit.bytes[0] = 0x80;
    EXPECT_EQ(zero.string(), std::string(26, '0'));
    EXPECT_EQ(ones.string(), "7" + std::string(25, 'Z'));
    EXPECT_EQ(one.string(), std::string(25, '0') + "1");
    EXPECT_EQ(topBit.string(), "4" + std::string(25, '0'));
    EXPECT_EQ(zero.string("bm_"), "bm_" + std::string(26, '0'));
    EXPECT_EQ(zero.string("bm_").size(), 29u);
}

TEST(UlidTextTest, EveryTextUsesTheAlphabet) {
    UlidGenerator g;
    for (int i = 0; i < 200; ++i) {
        const std::string text = g.next(atMs(1'700'000'000'000LL + i * 7919)).string();
        ASSERT_EQ(text.size(), 26u);
        EXPECT_GE(text[0], '0');
        EXPECT_LE(text[0], '7');
        EXPECT_EQ(text.find_first_not_of(kAlphabet), std::string::npos) << text;
    }
}

// Four characters of prefix and 26 of ULID make 30. The alphabet search starts at 4 because it has
// no lower-case letters or underscore.
bool isAppId(const std::string& id) {
    return id.size() == 30 && id.rfind("app_", 0) == 0 &&
           id.find_first_not_of(kAlphabet, 4) == std::string::npos;
}

TEST(ClientIdentityTest, AppIdentityMetadataInOrder) {
    const ClientIdentity id = ClientIdentity::app();
    EXPECT_TRUE(isAppId(id.id)) << id.id;
    const auto md = id.metadata();
    ASSERT_EQ(md.size(), 3u);
    EXPECT_EQ(md[0], (std::pair<std::string, std::string>{"corvane-client-id", id.id}));
    EXPECT_EQ(md[1], (std::pair<std::string, std::string>{"corvane-client-kind", "app"}));
    EXPECT_EQ(md[2], (std::pair<std::string, std::string>{"corvane-client-label", "Corvane"}));
}

// process() must return the same object at each call, hence the comparison of addresses; its label
// is the short program name glibc keeps.
TEST(ClientIdentityTest, FreshAndProcessForms) {
    const ClientIdentity fresh = ClientIdentity::fresh("cli", "corv");
    EXPECT_EQ(fresh.id.rfind("cli_", 0), 0u);
    EXPECT_EQ(fresh.id.size(), 30u);
    EXPECT_EQ(fresh.kind, "cli");
    const ClientIdentity& p = ClientIdentity::process();
    EXPECT_TRUE(isAppId(p.id)) << p.id;
    EXPECT_EQ(p.kind, "app");
    EXPECT_EQ(p.label, program_invocation_short_name);
    EXPECT_EQ(&p, &ClientIdentity::process());
}

// Replacement goes byte by byte: the two UTF-8 bytes of the accented letter become two question
// marks and the newline a third.
TEST(ClientIdentityTest, UnprintableValuesAreReplaced) {
    const ClientIdentity id{"app_X", "app", "Corv\xC3\xA4ne\n"};
    EXPECT_EQ(id.metadata()[2].second, "Corv??ne?");
}

} // namespace
