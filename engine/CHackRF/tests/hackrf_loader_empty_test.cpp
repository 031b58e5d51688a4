// Environment: CORVANE_HACKRF_LIBRARY set to the empty string.
#include "CHackRF/CHackRF.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

// Needs libhackrf installed. The null check separates a variable set to nothing from one that is
// not set.
TEST(HackRFLoaderEmpty, SearchesTheDefaultListAsIfUnset) {
    const char* chosen = std::getenv("CORVANE_HACKRF_LIBRARY");
    ASSERT_NE(chosen, nullptr);
    ASSERT_STREQ(chosen, "");
    EXPECT_EQ(corvane_hackrf_available(), 1);
    EXPECT_EQ(corvane_hackrf_load_error(), nullptr);
}
