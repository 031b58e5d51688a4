/*
 * Checks that the quick ways of folding text agree with the full one, which lower-cases and then
 * composes. The first test proves it for the code points that foldsByLowering() lets skip the
 * composing step, alone and in pairs. The second compares foldedText() and containsFolded() with
 * the full fold on sample texts, and then against fixed answers.
 */
#include "CorvaneClient/Text/CanonicalText.hpp"
#include "CorvaneClient/Text/TextCase.hpp"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <string>
#include <vector>

namespace corvane::app {
namespace {

// The fold without any short cut: lower-cased, then composed.
std::string tablesFold(std::string_view text) { return canonicalText(lowerCased(text)); }

// Four bytes are the longest UTF-8 form of a code point. No terminator is written, so the string
// is built from the returned length.
std::string utf8(char32_t c) {
    utf8proc_uint8_t bytes[4];
    const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), bytes);
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

std::vector<char32_t> loweringCodePoints() {
    std::vector<char32_t> out;
    // ASCII is left out here because the pair checks run through it separately.
    for (char32_t c = 0x80; c <= 0x10ffff; ++c) {
        if (foldsByLowering(c))
            out.push_back(c);
    }
    return out;
}

// Every code point that skips the tables must fold to its lower case alone and beside every ASCII
// character and every other such code point: then any text of them folds by lower-casing alone.
TEST(TextFoldLowering, EveryCodePointFoldsAsTheTablesDo) {
    const auto points = loweringCodePoints();
    ASSERT_FALSE(points.empty());
    for (char32_t c : points) {
        const std::string one = utf8(c);
        const auto lower = utf8proc_tolower(static_cast<utf8proc_int32_t>(c));
        // A code point that lowers into ASCII, as the Kelvin sign does to k, must not take the
        // short cut.
        EXPECT_GE(lower, 0x80) << std::hex << static_cast<uint32_t>(c);
        // A non-zero combining class marks a character that normalization may reorder or join to
        // the one before it. Lower-casing alone would then give a different text.
        EXPECT_EQ(utf8proc_get_property(lower)->combining_class, 0) << std::hex << static_cast<uint32_t>(c);
        utf8proc_int32_t parts[32];
        int boundclass = 0;
        // The next line reads parts[0], so the test has to stop if nothing was written.
        ASSERT_GT(utf8proc_decompose_char(lower, parts, 32, UTF8PROC_DECOMPOSE, &boundclass), 0);
        EXPECT_EQ(utf8proc_get_property(parts[0])->combining_class, 0) << std::hex << static_cast<uint32_t>(c);
        EXPECT_EQ(tablesFold(one), lowerCased(one)) << std::hex << static_cast<uint32_t>(c);
        for (int a = 0; a < 0x80; ++a) {
            const std::string ascii(1, static_cast<char>(a));
            EXPECT_EQ(tablesFold(ascii + one), lowerCased(ascii + one)) << std::hex << a << " " << static_cast<uint32_t>(c);
            EXPECT_EQ(tablesFold(one + ascii), lowerCased(one + ascii)) << std::hex << static_cast<uint32_t>(c) << " " << a;
        }
    }
    for (char32_t c : points) {
        const std::string one = utf8(c);
        // The inner loop runs over all points again, so each pair is tried in both orders, and
        // each point beside itself.
        for (char32_t d : points) {
            const std::string pair = one + utf8(d);
            if (tablesFold(pair) != lowerCased(pair))
                ADD_FAILURE() << std::hex << static_cast<uint32_t>(c) << " " << static_cast<uint32_t>(d);
        }
    }
}

TEST(TextFoldLowering, FoldsAndSearchesAsTheTablesDo) {
    const std::vector<std::string> texts = {
        "CQ CQ this is G4ABC",
        "Caf\u00c9 net at NINE",
        "na\u00efve \u201cQuoted\u201d \u2014 \u00a3 5",
        "cafe\u0301 decomposed",               // the accent composes: "cafe" is not in its fold
        "\u212a is a Kelvin sign",             // folds to an ASCII k through the tables
        "\u0130stanbul",                       // lower-cases to an ASCII i
        "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1", // Greek: through the tables
        "broken \xff byte",
        "",
    };
    const std::vector<std::string> needles = {"cq", "caf\u00e9", "cafe", "quoted", "\u201cquoted", "\u00a3 5",
                                              "k is", "istanbul", "\u03ba\u03b1\u03bb", "broken", " byte", "", "nine"};
    for (const auto& text : texts) {
        EXPECT_EQ(foldedText(text), tablesFold(text)) << text;
        // The needle has to be folded before the call; the text is passed as it is. The empty
        // needle is found in every text, the empty one included, as std::string::find returns 0
        // for it.
        for (const auto& needle : needles) {
            const std::string folded = tablesFold(needle);
            EXPECT_EQ(containsFolded(text, folded), tablesFold(text).find(folded) != std::string::npos)
                << text << " / " << needle;
        }
    }
    // These answers are written out, so they also catch a mistake that both ways of folding share.
    EXPECT_TRUE(containsFolded("CAF\u00c9 NET", "caf\u00e9 n"));
    EXPECT_FALSE(containsFolded("cafe\u0301", "cafe"));
    EXPECT_TRUE(containsFolded("\u212a", "k"));
    EXPECT_TRUE(containsFolded("\u0130stanbul", "istanbul"));
    EXPECT_FALSE(containsFolded("caf\u00e9", "cafe"));
}

} // namespace
} // namespace corvane::app
