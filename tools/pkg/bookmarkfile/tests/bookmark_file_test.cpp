/*
 * Table-driven tests of the bookmark file's building blocks: tag normalising, tone texts, the two
 * reading modes, and the round trip of unknown members through decodeFile and encodeFile. They
 * work on strings in memory and touch no bookmarks file.
 */
#include "ScopedLocale.hpp"
#include "pkg/bookmarkfile/Entry.hpp"
#include "pkg/bookmarkfile/FileText.hpp"
#include "pkg/bookmarkfile/TagSet.hpp"
#include "pkg/bookmarkfile/ToneText.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::bookmarks {
namespace {

using corvane::testing::ScopedLocale;

TEST(BookmarkFileTest, TagSetTrimsUnicodeWhiteSpace) {
    // The locale from the environment, as the app's Qt sets it before any of this runs.
    const ScopedLocale locale(LC_ALL, "");
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    // The rows cover repeats that appear only after trimming, multi-byte spaces at both ends, tags
    // that vanish entirely, and a last character of two bytes that must stay whole. In the last
    // row the accented letter sorts after "z" because its first byte, 0xC3, is greater than 0x7A.
    const std::vector<Case> cases = {
        {{" b", "a", "b", "", "a "}, {"a", "b"}},
        {{"\xC2\xA0rpt\xE3\x80\x80", "rpt", "\tnet\n"}, {"net", "rpt"}}, // U+00A0, U+3000
        {{"\xE2\x80\xA8", " \xE2\x80\x83 "}, {}},                        // U+2028, U+2003
        {{"caf\xC3\xA9 "}, {"caf\xC3\xA9"}},
        {{"\xFF x"}, {"\xFF x"}}, // invalid UTF-8 is not space
        {{"z", "\xC3\xA9", "a"}, {"a", "z", "\xC3\xA9"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tagSet(c.in), c.out);
    }
}

TEST(BookmarkFileTest, ToneTextsAndWords) {
    struct Case {
        const char* text;
        std::optional<Tone> tone;
        const char* words;
    };
    // 023 and 0754 are octal literals, the form DCSCode uses, so they equal 19 and 492. Refused
    // texts have empty words, which are not compared.
    const std::vector<Case> cases = {
        {"100.0", Tone{100.0, 0, false}, "PL 100.0"},
        {"67.0", Tone{67.0, 0, false}, "PL 67.0"},
        {"254.1", Tone{254.1, 0, false}, "PL 254.1"},
        {"D023N", Tone{0, 023, false}, "DCS 023"},
        {"D754I", Tone{0, 0754, true}, "DCS 754 inverted"},
        {"100", std::nullopt, ""},
        {"100,0", std::nullopt, ""},
        {" 100.0", std::nullopt, ""},
        {"100.00", std::nullopt, ""},
        {"d023n", std::nullopt, ""},
        {"D024N", std::nullopt, ""}, // not a standard code
        {"D093N", std::nullopt, ""}, // not octal
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto tone = readTone(c.text);
        // Tone's defaulted comparison tests the frequency exactly; that works because readTone
        // returns the table's own value, not one parsed from the text.
        EXPECT_EQ(tone, c.tone) << c.text;
        if (tone) {
            EXPECT_EQ(tone->Words(), c.words);
        }
    }
}

TEST(BookmarkFileTest, StrictAndLenientReaders) {
    struct Case {
        const char* file;
        bool strictReads;
        bool lenientReads;
        size_t count;
    };
    // A null "hz" counts as missing, so only the lenient reader takes it. Wrong types and ranges
    // fail in both modes: 4294967296 is 2^32, one more than the 32-bit bandwidth can hold. The
    // empty text is not JSON at all, unlike the literal null.
    const std::vector<Case> cases = {
        {R"({"bookmarks":{}})", true, true, 0},
        {R"({})", false, true, 0},
        {R"(null)", false, true, 0},
        {R"({"bookmarks":[]})", false, false, 0},
        {R"({"bookmarks":{"bm_1":{"name":"a"}}})", false, true, 1},
        {R"({"bookmarks":{"bm_1":{"hz":1}}})", false, true, 1},
        {R"({"bookmarks":{"bm_1":{"name":"a","hz":null}}})", false, true, 1},
        {R"({"bookmarks":{"bm_1":{"name":"a","hz":1}}})", true, true, 1},
        {R"({"bookmarks":{"bm_1":{"name":"a","hz":-1}}})", false, false, 0},
        {R"({"bookmarks":{"bm_1":{"name":"a","hz":1,"bandwidth_hz":4294967296}}})", false, false, 0},
        {R"({"bookmarks":{"bm_1":{"name":"a","hz":1,"tags":"x"}}})", false, false, 0},
        {R"({"bookmarks":{"bm_1":{"name":5,"hz":1}}})", false, false, 0},
        {"", false, false, 0},
    };
    for (const auto& c : cases) {
        // Each file is read in both modes; count applies to whichever mode reads it and is 0 where
        // neither does.
        for (auto [strictness, reads] :
             {std::pair{Strictness::strict, c.strictReads}, std::pair{Strictness::lenient, c.lenientReads}}) {
            try {
                // When decodeFile throws, control leaves before either expectation, and the
                // handler checks that a refusal was due. Any other exception type escapes the
                // handler and fails the test.
                EXPECT_EQ(decodeFile(c.file, strictness).size(), c.count) << c.file;
                EXPECT_TRUE(reads) << c.file;
            } catch (const FileFormatError& e) {
                EXPECT_FALSE(reads) << c.file << ": " << e.what();
            }
        }
    }
}

TEST(BookmarkFileTest, UnknownNumbersKeepTheirKind) {
    // The numbers are chosen to break a careless conversion: 18446744073709551615 is 2^64 - 1 and
    // fits only an unsigned 64-bit integer, and 1734300000000000001 lies above 2^53, where a
    // double would lose the final 1. The "id" member is an unknown key like the others and must
    // not displace "bm_1".
    const std::string file =
        R"({"bookmarks":{"bm_1":{"name":"a","hz":1,"x_big":18446744073709551615,"x_i":1734300000000000001,)"
        R"("x_f":2.5,"x_n":-3,"id":"other"}}})";
    const auto byID = decodeFile(file, Strictness::strict);
    const std::string encoded = encodeFile(byID);
    // The searches include the blank after the colon, so they depend on encodeFile's layout as
    // well as on the values.
    EXPECT_NE(encoded.find("\"x_big\": 18446744073709551615"), std::string::npos) << encoded;
    EXPECT_NE(encoded.find("\"x_i\": 1734300000000000001"), std::string::npos) << encoded;
    EXPECT_NE(encoded.find("\"x_f\": 2.5"), std::string::npos) << encoded;
    EXPECT_NE(encoded.find("\"x_n\": -3"), std::string::npos) << encoded;
    EXPECT_NE(encoded.find("\"id\": \"other\""), std::string::npos) << encoded;
    // Comparing whole maps also catches a member lost or altered that the searches above do not
    // name.
    EXPECT_EQ(decodeFile(encoded, Strictness::strict), byID);
}

} // namespace
} // namespace corvane::tools::bookmarks
