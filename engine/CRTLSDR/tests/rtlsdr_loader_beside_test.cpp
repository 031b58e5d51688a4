// Environment: no override; the executable lives in beside/bin and a stand-in librtlsdr in beside/lib.
#include "CRTLSDR/CRTLSDR.hpp"
#include "CRTLSDR/tests/MappedLibraries.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

using corvane::engine::testing::mappedPath;

TEST(RTLSDRLoaderBeside, PrefersTheLibraryBesideTheExecutableFromAnyWorkingDirectory) {
    unsetenv("CORVANE_RTLSDR_LIBRARY");
    // A "../lib" relative to the working directory would find nothing from here.
    ASSERT_EQ(chdir("/"), 0);

    ASSERT_EQ(corvane_rtlsdr_available(), 1);
    EXPECT_EQ(rtlsdr_get_device_count(), 42u);
    EXPECT_FALSE(mappedPath("beside/lib/librtlsdr.so.0").empty()) << mappedPath("librtlsdr");
    // Loaded, but without that function: the missing-function value.
    EXPECT_EQ(rtlsdr_get_device_name(0), nullptr);
    int marker = 0;
    EXPECT_EQ(rtlsdr_close(reinterpret_cast<rtlsdr_dev_t*>(&marker)), -1);
}
