/*
 * Checks the two text helpers on fixed inputs: one turns invalid UTF-8 into valid text, the other
 * quotes and escapes a string.
 */
#include "pkg/plugin/Text.hpp"

#include <gtest/gtest.h>

namespace corvane::tools::plugin {
namespace {

TEST(TextTest, StrayBytesReadAsLatin1AndValidUtf8Stays) {
    struct Case {
        std::string in, out;
    };
    // Each byte of an invalid sequence is converted on its own: \xe9 becomes \xc3\xa9. The
    // \xf4\x90 row encodes a value above U+10FFFF, so its four bytes become eight.
    for (const auto& c : std::vector<Case>{{"plain", "plain"},
                                           {"caf\xe9", "caf\xc3\xa9"},
                                           {"caf\xc3\xa9", "caf\xc3\xa9"},
                                           {"\xc3", "\xc3\x83"},
                                           {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"}, // a surrogate
                                           {"\xe2\x82!", "\xc3\xa2\xc2\x82!"},           // cut short
                                           {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
                                           {"\xf0\x9f\x93\xa1 up", "\xf0\x9f\x93\xa1 up"}}) {
        EXPECT_EQ(latin1Repaired(c.in), c.out) << c.in;
    }
}

TEST(TextTest, QuotedEscapesLikeGo) {
    EXPECT_EQ(quoted("open\"ai\\\n\x01"), R"("open\"ai\\\n\x01")");
}

} // namespace
} // namespace corvane::tools::plugin
