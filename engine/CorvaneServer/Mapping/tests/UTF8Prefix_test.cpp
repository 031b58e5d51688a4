/*
 * Runs utf8Prefix over one table of texts and byte budgets, with the exact bytes expected for
 * each. The rows cover texts that fit, cuts that would split a character, and malformed sequences
 * whose bytes are replaced one by one. A single parameterized body serves the table, so a new case
 * needs only a new row.
 */
#include "CorvaneServer/Mapping/UTF8Prefix.hpp"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

using corvane::server::utf8Prefix;

struct PrefixCase {
    const char* name;
    std::string text;
    std::size_t maxBytes;
    std::string expected;
};

// Keeps test listings to the case name.
void PrintTo(const PrefixCase& c, std::ostream* out) {
    *out << c.name;
}

class UTF8PrefixCases : public testing::TestWithParam<PrefixCase> {};

TEST_P(UTF8PrefixCases, KeepsWholeValidCharacters) {
    EXPECT_EQ(utf8Prefix(GetParam().text, GetParam().maxBytes), GetParam().expected);
}

// A std::string rather than a literal, so that the rows can join it with +.
const std::string fffd = "\xEF\xBF\xBD";

// In the NotSplit rows the next character would pass the budget: "ab" and a three-byte one make 5,
// over 4. ReplacementDoesNotFit is the same sum, as U+FFFD takes three bytes too. NULKept passes
// its length because a plain literal would end at the NUL, and BadLeadByte splits its literal
// because the b would otherwise be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, UTF8PrefixCases,
    testing::Values(PrefixCase{"Empty", "", 10, ""}, PrefixCase{"ZeroBudget", "abc", 0, ""},
                    PrefixCase{"ShortASCII", "abc", 10, "abc"}, PrefixCase{"ExactASCII", "abcd", 4, "abcd"},
                    PrefixCase{"CutASCII", "abcdef", 4, "abcd"},
                    PrefixCase{"TwoByteNotSplit", "a\xC3\xA9", 2, "a"},
                    PrefixCase{"ThreeByteNotSplit", "ab\xE2\x82\xAC", 4, "ab"},
                    PrefixCase{"FourByteNotSplit", "\xF0\x9F\x93\xA1\xF0\x9F\x93\xA1", 7, "\xF0\x9F\x93\xA1"},
                    PrefixCase{"MixedFits", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xA1", 10,
                               "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xA1"},
                    PrefixCase{"NULKept", std::string("a\0b", 3), 10, std::string("a\0b", 3)},
                    PrefixCase{"BadLeadByte",
                               "a\xFF"
                               "b",
                               10, "a" + fffd + "b"},
                    PrefixCase{"LoneContinuation", "\x80x", 10, fffd + "x"},
                    PrefixCase{"Overlong", "\xC0\xAF", 10, fffd + fffd},
                    PrefixCase{"Surrogate", "\xED\xA0\x80", 10, fffd + fffd + fffd},
                    PrefixCase{"AboveMaximum", "\xF4\x90\x80\x80", 20, fffd + fffd + fffd + fffd},
                    PrefixCase{"HighestCodePoint", "\xF4\x8F\xBF\xBF", 4, "\xF4\x8F\xBF\xBF"},
                    PrefixCase{"CutSequenceAtEnd", "ab\xE2\x82", 10, "ab" + fffd + fffd},
                    PrefixCase{"ReplacementDoesNotFit", "ab\xFF", 4, "ab"}),
    [](const testing::TestParamInfo<PrefixCase>& info) { return std::string(info.param.name); });

} // namespace
