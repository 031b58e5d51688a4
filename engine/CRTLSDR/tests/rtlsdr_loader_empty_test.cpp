// Environment: CORVANE_RTLSDR_LIBRARY set to the empty string.
#include "CRTLSDR/CRTLSDR.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(RTLSDRLoaderEmpty, SearchesTheDefaultListAsIfUnset) {
    const char* chosen = std::getenv("CORVANE_RTLSDR_LIBRARY");
    // An unset variable takes the same path through the loader, so without this check the empty
    // case could go untested.
    ASSERT_NE(chosen, nullptr);
    ASSERT_STREQ(chosen, "");
    EXPECT_EQ(corvane_rtlsdr_available(), 1);
    EXPECT_EQ(corvane_rtlsdr_load_error(), nullptr);
}
