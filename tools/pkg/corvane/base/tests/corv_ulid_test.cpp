/*
 * Makes 5000 IDs in a tight loop and compares each with the one before, so order must hold even
 * inside one millisecond. Length is asserted first, since the later checks index into the text.
 * The process's client ID must stay the same between calls.
 */
#include "pkg/corvane/base/Ulid.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

namespace ct = corvane::tools;

TEST(Ulid, CrockfordTextStrictlyIncreasing) {
    std::string previous;
    std::set<std::string> seen;
    for (int i = 0; i < 5000; ++i) {
        const std::string id = ct::NewID("bm_");
        ASSERT_EQ(id.size(), 3u + 26u);
        EXPECT_EQ(id.substr(0, 3), "bm_");
        EXPECT_EQ(id.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ", 3), std::string::npos) << id;
        EXPECT_LT(previous, id);
        previous = id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 5000u);
    // The first character carries only the top 3 bits of the time.
    EXPECT_LE(previous[3], '7');
    EXPECT_EQ(ct::ProcessClientID(), ct::ProcessClientID());
    EXPECT_EQ(ct::ProcessClientID().substr(0, 4), "cli_");
}

} // namespace
