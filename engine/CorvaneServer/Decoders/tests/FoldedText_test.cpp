/*
 * Covers the text helpers for trimming, comparing without regard to case, and splitting into
 * words, with UTF-8 and malformed bytes among the inputs.
 */
#include "CorvaneServer/Decoders/FoldedText.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvane::server {
namespace {

TEST(FoldedText, BlanksAreSpacesOfEveryWidthAndTabsButNotLineBreaks) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    // Wide blanks take several bytes and must go as a whole. A stray byte is not a blank, so it
    // also protects the spaces inside it.
    const Case cases[] = {
        {"  a b\t", "a b"},
        {"\xC2\xA0x\xE3\x80\x80", "x"},     // U+00A0 and U+3000
        {"\xE2\x80\x83y\xE2\x80\xAF", "y"}, // U+2003 em space, U+202F
        {"\nz\r", "\nz\r"},
        {"   ", ""},
        {"\xFF x \xFF", "\xFF x \xFF"}, // stray bytes are kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trimBlanks(c.text), c.trimmed) << c.text;
    }
}

TEST(FoldedText, SameFoldedTrimsAndLowerCases) {
    struct Case {
        std::string a, b;
        bool same;
    };
    // Folding reaches beyond ASCII, and two different malformed bytes stay different.
    const Case cases[] = {
        {"TRUE", "true", true},  {" true ", "True", true}, {"\xC3\x84rger", "\xC3\xA4RGER", true}, // Ä and ä
        {"abc", "abcd", false},  {"a b", "ab", false},     {"\ntrue", "true", false},
        {"\xFF", "\xFE", false}, {"", "  ", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameFolded(c.a, c.b), c.same) << c.a << " / " << c.b;
    }
}

TEST(FoldedText, TokeniseSplitsAtCommaSpaceAndHyphenAndTrimsPunctuation) {
    struct Case {
        std::string text;
        std::vector<std::string_view> words;
    };
    // Separators in a row yield no empty words: the comma and space after "kts" split once. A tab
    // does not split, and trimming happens at the ends of a word.
    const Case cases[] = {
        {"Wind NW-10 kts, gusting", {"Wind", "NW", "10", "kts", "gusting"}},
        {",", {}},
        {"", {}},
        {" -- , ", {}},
        {"(hello)! \"world\".", {"hello", "world"}},
        {"\xC2\xABquoted\xC2\xBB", {"quoted"}}, // « and » are punctuation
        {"$5 +3", {"$5", "+3"}},                // symbols are not
        {"a\tb", {"a\tb"}},
        {"\xE2\x80\x94x\xE2\x80\x94", {"x"}}, // em dashes trimmed, not split at
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tokenise(c.text), c.words) << c.text;
    }
}

} // namespace
} // namespace corvane::server
