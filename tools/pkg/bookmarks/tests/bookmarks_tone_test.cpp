/*
 * Checks which texts the tone reader takes and refuses, how a tone is put into words, and that the
 * code tables are in order.
 */
#include "common/DcsCodes.hpp"
#include "pkg/bookmarks/Tone.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane::tools::bookmarks {
namespace {

TEST(BookmarkToneTest, ParsesCodesAndTonesInTheirExactForms) {
    struct Case {
        const char* text;
        std::optional<Tone> want;
    };
    // DCS codes are octal, in the text as in these literals: D754I gives 0754, which is 492 in
    // decimal. The refused texts show how strict the form is, since a lower-case d, a missing
    // decimal or a second one is enough.
    const Case cases[] = {
        {"D023N", Tone{0, 023, false}},
        {"D023I", Tone{0, 023, true}},
        {"D754I", Tone{0, 0754, true}},
        {"67.0", Tone{67.0, 0, false}},
        {"254.1", Tone{254.1, 0, false}},
        {"d023n", std::nullopt},
        {"D999N", std::nullopt},
        {"D024N", std::nullopt},
        {"67", std::nullopt},
        {"100.00", std::nullopt},
        {" 67.0", std::nullopt},
        {"D023X", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = ParseTone(c.text);
        if (c.want) {
            ASSERT_TRUE(got.ok()) << c.text;
            EXPECT_EQ(*got, *c.want) << c.text;
        } else {
            ASSERT_FALSE(got.ok()) << c.text;
            EXPECT_TRUE(IsErrTone(got.error()));
        }
    }
    // Another plain text error must not pass for a tone error.
    EXPECT_FALSE(IsErrTone(Error::text("other")));
}

TEST(BookmarkToneTest, Words) {
    EXPECT_EQ(ParseTone("D023N")->Words(), "DCS 023");
    EXPECT_EQ(ParseTone("D754I")->Words(), "DCS 754 inverted");
    EXPECT_EQ(ParseTone("100.0")->Words(), "PL 100.0");
}

TEST(BookmarkToneTest, TablesAreSortedAndWhole) {
    EXPECT_TRUE(std::is_sorted(common::dcsCodes.begin(), common::dcsCodes.end()));
    // In a sorted table equal codes would be neighbours, so finding no such pair proves each
    // appears once.
    EXPECT_EQ(std::adjacent_find(common::dcsCodes.begin(), common::dcsCodes.end()), common::dcsCodes.end());
    EXPECT_TRUE(std::is_sorted(CTCSSTones.begin(), CTCSSTones.end()));
}

} // namespace
} // namespace corvane::tools::bookmarks
