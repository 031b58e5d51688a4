/*
 * Checks ULIDs, their generator and the prefixed ids built on them, from raw bytes up to text and
 * JSON. Helpers read the 16 bytes as one 128-bit number, so that counting up can be tested as
 * plain addition, and a counting random source makes drawn bytes predictable. The generator tests
 * pass the time in as an argument, so their results don't depend on the real clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "EngineCore/Identifiers.hpp"

namespace corvane::engine {
namespace {

using U128 = unsigned __int128;

// Shifts the bytes in from the front, so byte 0 ends in the top 8 bits and byte 15 in the lowest.
U128 number(const ULID& ulid) {
    U128 n = 0;
    for (auto b : ulid.byteArray())
        n = (n << 8) | b;
    return n;
}

// Masks off the 48-bit time of bytes 0 to 5 and keeps the 80 bits of bytes 6 to 15.
U128 randomField(const ULID& ulid) {
    return number(ulid) & ((U128(1) << 80) - 1);
}

// Hands out 0x10, 0x11, ... so that each draw is known.
std::uint8_t counterByte = 0x10;
// The counter is shared by the whole file and wraps from 0xFF to 0x00, so a test that wants known
// bytes sets it before the first draw.
void countingRandom(std::span<std::uint8_t> out) {
    for (auto& b : out)
        b = counterByte++;
}

TEST(ULIDGenerator, SameMillisecondCountsUpByOne) {
    ULIDGenerator generator;
    const ULID a = generator.next(1'700'000'000'000);
    const ULID b = generator.next(1'700'000'000'000);
    EXPECT_EQ(a.timestampMs(), 1'700'000'000'000u);
    EXPECT_TRUE(std::equal(a.byteArray().begin(), a.byteArray().begin() + 6, b.byteArray().begin()));
    EXPECT_EQ(randomField(b), randomField(a) + 1);
    EXPECT_LT(a, b);
}

TEST(ULIDGenerator, ClockSetBackKeepsTimestampAndIncreasesUntilItPasses) {
    ULIDGenerator generator;
    const ULID first = generator.next(5'000'000);
    ULID previous = first;
    // A time at or before the last one used counts as the same millisecond: the stamp holds at
    // 5'000'000 and each of the three calls adds one to the random field.
    for (std::uint64_t now : {4'990'000u, 4'995'000u, 5'000'000u}) {
        const ULID next = generator.next(now);
        EXPECT_EQ(next.timestampMs(), 5'000'000u);
        EXPECT_EQ(randomField(next), randomField(previous) + 1);
        previous = next;
    }
    // One millisecond past the held stamp is enough to move on. The greater time makes the id
    // greater whatever random bits are drawn.
    const ULID later = generator.next(5'000'001);
    EXPECT_EQ(later.timestampMs(), 5'000'001u);
    EXPECT_GT(later, previous);
}

TEST(ULIDGenerator, NewMillisecondDrawsFreshBitsWithTopBitOfLowCleared) {
    // Two draws of eight bytes use F0 to FF exactly, without a wrap. Six bytes of the first draw
    // go unused. Clearing bit 63 turns the leading FF of the low half into 7F, which leaves room
    // for at least 2^63 increments before a carry could reach the high 16 bits.
    counterByte = 0xF0;
    ULIDGenerator generator(countingRandom);
    const ULID u = generator.next(0x0102'0304'0506);
    const auto& b = u.byteArray();
    // Bytes 0-5: the time, big-endian.
    EXPECT_EQ(b[0], 0x01);
    EXPECT_EQ(b[5], 0x06);
    // randomHigh: the first draw's first two bytes read little-endian (F0, F1 -> 0xF1F0), written big-endian.
    EXPECT_EQ(b[6], 0xF1);
    EXPECT_EQ(b[7], 0xF0);
    // randomLow: the second draw F8..FF read little-endian is 0xFFFEFDFCFBFAF9F8; bit 63 cleared.
    const std::uint8_t low[8] = {0x7F, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8};
    EXPECT_EQ(std::memcmp(b.data() + 8, low, 8), 0);
}

TEST(ULID, TextRoundTripsAndOrdersLikeTheText) {
    ULID::Bytes bytes{};
    bytes[15] = 1;
    EXPECT_EQ(ULID(bytes).string(), "00000000000000000000000001");
    // 26 characters of 5 bits make 130 bits, two more than a ULID has, so the first character
    // carries 3 bits and the largest text starts with 7.
    bytes.fill(0xFF);
    EXPECT_EQ(ULID(bytes).string(), "7ZZZZZZZZZZZZZZZZZZZZZZZZZ");
    EXPECT_EQ(ULID::fromString("7ZZZZZZZZZZZZZZZZZZZZZZZZZ"), ULID(bytes));

    std::vector<ULID> ids;
    ULIDGenerator generator;
    // Covers a repeated millisecond, a step back from 300 to 7 and a long jump ahead. The two
    // parsed ids added next differ in their last character alone.
    for (std::uint64_t ms : {1u, 1u, 300u, 7u, 1u << 30})
        ids.push_back(generator.next(ms));
    ids.push_back(ULID::fromString("01ARZ3NDEKTSV4RRFFQ69G5FAV").value());
    ids.push_back(ULID::fromString("01ARZ3NDEKTSV4RRFFQ69G5FAW").value());
    for (const auto& a : ids) {
        EXPECT_EQ(ULID::fromString(a.string()), a);
        // Pairs are compared in both orders and each id with itself, so the order of the ids must
        // agree with that of their texts for equal ids too.
        for (const auto& b : ids)
            EXPECT_EQ(a < b, a.string() < b.string()) << a << " " << b;
    }
    // The first ten characters, 01ARZ3NDEK, hold the time; the other 16 hold the random bits.
    EXPECT_EQ(ULID::fromString("01ARZ3NDEKTSV4RRFFQ69G5FAV")->timestampMs(), 1469922850259u);
}

TEST(ULID, ParseRejectsMalformedTexts) {
    // A leading 8 would need a 129th bit. U is not in the alphabet and, unlike I, L and O, is not
    // read as a digit either.
    const char* rejected[] = {
        "",
        "01ARZ3NDEKTSV4RRFFQ69G5FA",   // 25
        "01ARZ3NDEKTSV4RRFFQ69G5FAVV", // 27
        "01ARZ3NDEKTSV4RRFFQ69G5FAU",  // U
        "01ARZ3NDEKTSV4RRFFQ69G5FAu",
        "01ARZ3NDEKTSV4RRF Q69G5FAV", // blank
        "81ARZ3NDEKTSV4RRFFQ69G5FAV", // first character above 7
        "ZZZZZZZZZZZZZZZZZZZZZZZZZZ",
        "01ARZ3NDEKTSV4RRFFQ69G5FA-",
        "01ARZ3NDEKTSV4RRFFQ69G5FA\xC3",
    };
    for (const char* text : rejected)
        EXPECT_FALSE(ULID::fromString(text)) << text;
    EXPECT_TRUE(ULID::fromString("7ZZZZZZZZZZZZZZZZZZZZZZZZZ"));
}

TEST(ULID, ParseAcceptsLowerCaseAndLookAlikes) {
    EXPECT_EQ(ULID::fromString("01arz3ndektsv4rrffq69g5fav")->string(), "01ARZ3NDEKTSV4RRFFQ69G5FAV");
    EXPECT_EQ(ULID::fromString("OIARZ3NDEKTSV4RRFFQ69G5FAL")->string(), "01ARZ3NDEKTSV4RRFFQ69G5FA1");
    EXPECT_EQ(ULID::fromString("0000000000000000000000oOiI")->string(), "00000000000000000000000011");
    EXPECT_EQ(ULID::fromString("0000000000000000000000lLlL")->string(), "00000000000000000000001111");
}

TEST(ULID, JSONIsItsTextAndRejectsBadStrings) {
    const ULID u = ULID::fromString("01ARZ3NDEKTSV4RRFFQ69G5FAV").value();
    const nlohmann::json j = u;
    EXPECT_EQ(j, "01ARZ3NDEKTSV4RRFFQ69G5FAV");
    EXPECT_EQ(j.get<ULID>(), u);
    // Two failures stay distinct: a string that is no ULID throws DecodingError with the text
    // quoted, while a value that is not a string throws the JSON library's type_error.
    try {
        (void)nlohmann::json("01ARZ3").get<ULID>();
        FAIL();
    } catch (const DecodingError& e) {
        EXPECT_STREQ(e.what(), "invalid ULID 01ARZ3");
    }
    EXPECT_THROW((void)nlohmann::json(12).get<ULID>(), nlohmann::json::type_error);
}

TEST(PrefixedID, TextFormAndPrefixes) {
    const ULID u = ULID::fromString("01ARZ3NDEKTSV4RRFFQ69G5FAV").value();
    EXPECT_EQ(DeviceID(u).string(), "dev_01ARZ3NDEKTSV4RRFFQ69G5FAV");
    EXPECT_EQ(CaptureID(u).string(), "cap_01ARZ3NDEKTSV4RRFFQ69G5FAV");
    EXPECT_EQ(ChannelID(u).string(), "chan_01ARZ3NDEKTSV4RRFFQ69G5FAV");
    EXPECT_EQ(SinkID(u).string(), "sink_01ARZ3NDEKTSV4RRFFQ69G5FAV");
    EXPECT_EQ(JobID(u).string(), "job_01ARZ3NDEKTSV4RRFFQ69G5FAV");
    EXPECT_EQ(ScanID(u).string(), "scan_01ARZ3NDEKTSV4RRFFQ69G5FAV");
    EXPECT_EQ(StreamID(u).string(), "strm_01ARZ3NDEKTSV4RRFFQ69G5FAV");
    EXPECT_EQ(ClientID(u).string(), "cli_01ARZ3NDEKTSV4RRFFQ69G5FAV");
    EXPECT_EQ(PlaybackID(u).string(), "pb_01ARZ3NDEKTSV4RRFFQ69G5FAV");
    EXPECT_EQ(DeviceID(u).description(), DeviceID(u).string());
    // Default construction makes a new id each time, so two of them differ.
    EXPECT_NE(DeviceID(), DeviceID());
    EXPECT_EQ(std::hash<DeviceID>{}(DeviceID(u)), std::hash<ULID>{}(u));
}

TEST(PrefixedID, ParseNeedsTheExactPrefix) {
    const char* rejected[] = {
        "DEV_01ARZ3NDEKTSV4RRFFQ69G5FAV",
        "dev-01ARZ3NDEKTSV4RRFFQ69G5FAV",
        "cap_01ARZ3NDEKTSV4RRFFQ69G5FAV",
        "dev01ARZ3NDEKTSV4RRFFQ69G5FAV",
        "dev_",
        "dev",
        "dev__01ARZ3NDEKTSV4RRFFQ69G5FAV",
        "dev_01ARZ3NDEKTSV4RRFFQ69G5FA",
        "",
        " dev_01ARZ3NDEKTSV4RRFFQ69G5FAV",
    };
    for (const char* text : rejected)
        EXPECT_FALSE(DeviceID::fromString(text)) << text;
    // Only the prefix is strict about case; the ULID part may be lower case and comes back in
    // upper case.
    const auto parsed = DeviceID::fromString("dev_01arz3ndektsv4rrffq69g5fav");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->string(), "dev_01ARZ3NDEKTSV4RRFFQ69G5FAV");
    EXPECT_TRUE(CaptureID::fromString("cap_01ARZ3NDEKTSV4RRFFQ69G5FAV"));
}

TEST(PrefixedID, JSONIsTheBareStringAndFailuresNameThePrefix) {
    const DeviceID id = DeviceID::fromString("dev_01ARZ3NDEKTSV4RRFFQ69G5FAV").value();
    const nlohmann::json j = id;
    EXPECT_TRUE(j.is_string());
    EXPECT_EQ(j.dump(), "\"dev_01ARZ3NDEKTSV4RRFFQ69G5FAV\"");
    EXPECT_EQ(j.get<DeviceID>(), id);

    nlohmann::json map = {{"key", id}};
    EXPECT_EQ(map.at("key").get<DeviceID>(), id);

    // The ULID part is valid here, so it is the prefix alone that stops a capture id from being
    // read as a device id.
    try {
        (void)nlohmann::json("cap_01ARZ3NDEKTSV4RRFFQ69G5FAV").get<DeviceID>();
        FAIL();
    } catch (const DecodingError& e) {
        EXPECT_STREQ(e.what(), "invalid dev id cap_01ARZ3NDEKTSV4RRFFQ69G5FAV");
    }
    EXPECT_THROW((void)nlohmann::json(7).get<DeviceID>(), nlohmann::json::type_error);
    EXPECT_THROW((void)nlohmann::json::object().get<CaptureID>(), nlohmann::json::type_error);
}

} // namespace
} // namespace corvane::engine
