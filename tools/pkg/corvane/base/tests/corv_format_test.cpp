/*
 * Checks the text helpers against exact expected strings. Tables of input and wanted text run
 * through one loop each, so a new case is one more row, and the wanted text is printed with a
 * failure. The helpers are called with plain values, and no state passes between cases.
 */
#include "pkg/corvane/base/Format.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace ct = corvane::tools;

TEST(Quote, EscapesLikeTheTextsSay) {
    const std::pair<std::string, std::string> cases[] = {
        {"146.52", "\"146.52\""},
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nnext\ttab\r", "\"line\\nnext\\ttab\\r\""},
        {std::string("nul\0x", 5), "\"nul\\x00x\""},
        {"\x7f", "\"\\x7f\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},           // printable é kept
        {"\xe2\x80\x93", "\"\xe2\x80\x93\""},         // en dash kept
        {"\xc2\xa0", "\"\\u00a0\""},                  // no-break space is not printable
        {"\xe2\x80\x8b", "\"\\u200b\""},              // zero-width space (format)
        {"\xff", "\"\\xff\""},                        // not UTF-8
        {"a\xc3", "\"a\\xc3\""},                      // truncated sequence
        {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},      // an encoded surrogate is not UTF-8
        {"\xf0\x9f\x93\xbb", "\"\xf0\x9f\x93\xbb\""}, // radio emoji kept
        {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},      // language tag (format, above the BMP)
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(ct::Quote(in), want) << want;
    }
}

// Plain notation holds from 0.0001 up to below 1e6; outside that range the exponent form starts,
// with at least two exponent digits, as in 1e-05.
TEST(FormatG, ShortestDigitsWithTheExponentRule) {
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {1, "1"},
        {-2.5, "-2.5"},
        {49.6, "49.6"},
        {0.1, "0.1"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {123456, "123456"},
        {999999, "999999"},
        {1e6, "1e+06"},
        {1234567, "1.234567e+06"},
        {146.52e6, "1.4652e+08"},
        {1e21, "1e+21"},
        {-200, "-200"},
        {0.3, "0.3"},
        {1.0 / 3, "0.3333333333333333"},
        {NAN, "NaN"},
        {INFINITY, "+Inf"},
        {-INFINITY, "-Inf"},
    };
    for (const auto& [v, want] : cases) {
        EXPECT_EQ(ct::FormatG(v), want) << want;
    }
    // Here 3 counts significant digits, so 146.52 rounds to 147; for FormatFixed the 4 counts
    // digits after the point.
    EXPECT_EQ(ct::FormatPrecisionG(146.52, 3), "147");
    EXPECT_EQ(ct::FormatPrecisionG(0.000012345, 3), "1.23e-05");
    EXPECT_EQ(ct::FormatFixed(7.0405, 4), "7.0405");
}

} // namespace
