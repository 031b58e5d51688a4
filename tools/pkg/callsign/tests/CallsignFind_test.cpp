#include "pkg/callsign/Find.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::tools::callsign {
namespace {

using ::testing::ElementsAreArray;

TEST(CallsignFind, WrittenAndSpelledForms) {
    struct Case {
        const char* text;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"this is kilo one alpha bravo charlie over", {"K1ABC"}},
        {"K1ABC", {"K1ABC"}},
        {"k1abc.", {"K1ABC"}},
        {"K 1 A B C", {"K1ABC"}},
        {"K1ABC/P", {"K1ABC"}},
        {"kilo one alpha bravo charlie stroke mike", {"K1ABC"}},
        {"K1ABC and K1ABC again", {"K1ABC"}},
        {"kilo nine number alpha bravo charlie", {"K9ABC"}},
        // the full stop closes the run at K9, which fails alone; ABC fails too
        {"kilo nine. alpha bravo charlie", {}},
        // one-letter prefix with a one-letter suffix needs a phonetic word
        {"G 4 A", {}},
        {"golf four alpha", {"G4A"}},
        {"2E0ABC", {"2E0ABC"}},
        {"N0CALL", {}},
        {"Q1AB", {}},
        {"I am at a net", {}},
        // a filler outside a run, and one left pending at the end, are plain words
        {"number kilo one alpha bravo charlie number", {"K1ABC"}},
        {"W1AW, then \"VE3XYZ\" and (DL1ABC)", {"W1AW", "VE3XYZ", "DL1ABC"}},
        {"KILO ONE ALPHA BRAVO CHARLIE", {"K1ABC"}},
        // no-break space and an ideographic space split words as a plain space does
        {"k1abc\xc2\xa0" "and\xe3\x80\x80" "w1aw", {"K1ABC", "W1AW"}},
        // written pieces in a row are one run, as spelled ones are
        {"K1ABC W1AW", {}},
        {"", {}},
        {"\xff\xfe K1ABC \x80", {"K1ABC"}},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(Find(c.text), ElementsAreArray(c.want)) << c.text;
    }
}

} // namespace
} // namespace corvane::tools::callsign
