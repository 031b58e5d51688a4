// Environment: CORVANE_HACKRF_LIBRARY not set.
#include "CHackRF/CHackRF.hpp"
#include "CRTLSDR/tests/MappedLibraries.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

using corvane::engine::testing::mapped;

bool usbBusPresent() {
    struct stat info;
    return stat("/dev/bus/usb", &info) == 0;
}

} // namespace

TEST(HackRFLoader, LoadsTheSystemLibraryOnFirstCallAndNotBefore) {
    // Has to precede the first forwarder call, because the load happens once per process. For the
    // same reason the check below holds only while no earlier test has called one.
    unsetenv("CORVANE_HACKRF_LIBRARY");
    ASSERT_FALSE(mapped("libhackrf.so"));

    EXPECT_EQ(corvane_hackrf_available(), 1);
    EXPECT_EQ(corvane_hackrf_load_error(), nullptr);
    EXPECT_TRUE(mapped("libhackrf.so"));
    // This text differs from the forwarder's own fallback, so it must have come from the library.
    EXPECT_STREQ(hackrf_error_name(HACKRF_ERROR_NOT_FOUND), "HackRF not found");
}

TEST(HackRFLoader, WithoutAUSBBusTheLibraryListsNoBoard) {
    if (usbBusPresent()) {
        GTEST_SKIP() << "/dev/bus/usb exists: boards may really be present";
    }
    EXPECT_EQ(hackrf_init(), HACKRF_SUCCESS);
    hackrf_device_list_t* list = hackrf_device_list();
    // No boards still means a list, with a count of 0, which has to be freed.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->devicecount, 0);
    hackrf_device_list_free(list);
}
