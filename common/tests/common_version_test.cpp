#include "common/Version.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The stamp is the project version, or that version, "+" and a non-empty description of the tree.
TEST(Version, StampStartsWithTheProjectVersion) {
    const std::string stamp(corvane::common::versionStamp());
    const std::string project = CORVANE_PROJECT_VERSION;
    ASSERT_FALSE(project.empty());
    ASSERT_TRUE(stamp.starts_with(project)) << stamp;
    const std::string rest = stamp.substr(project.size());
    if (!rest.empty()) {
        EXPECT_EQ(rest.front(), '+') << stamp;
        EXPECT_GT(rest.size(), 1u) << stamp;
        EXPECT_EQ(rest.find_first_of(" \n\"\\"), std::string::npos) << stamp;
    }
}

} // namespace
