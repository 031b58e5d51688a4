// Environment: CORVANE_HACKRF_LIBRARY=/nonexistent/libhackrf.so.0
#include "CHackRF/CHackRF.hpp"
#include "CRTLSDR/CRTLSDR.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

// The whole message is compared, so text about any of the default library names would fail the
// test.
TEST(HackRFLoaderMissing, ReportsTheLoadersTextForThatPathOnly) {
    const char* chosen = std::getenv("CORVANE_HACKRF_LIBRARY");
    ASSERT_NE(chosen, nullptr);
    ASSERT_STREQ(chosen, "/nonexistent/libhackrf.so.0");
    // This may be the call that runs the one-time load, so the variable has to be set before the
    // process starts.
    EXPECT_EQ(corvane_hackrf_available(), 0);
    ASSERT_NE(corvane_hackrf_load_error(), nullptr);
    EXPECT_STREQ(corvane_hackrf_load_error(),
                 "/nonexistent/libhackrf.so.0: cannot open shared object file: No such file or directory");
}

TEST(HackRFLoaderMissing, EveryForwarderAnswersItsFailureValue) {
    // Never dereferenced: nothing is forwarded without the library.
    int marker = 0;
    // Any non-null address will do; it also serves below as a starting value that a forwarder must
    // overwrite.
    auto* device = reinterpret_cast<hackrf_device*>(&marker);
    uint8_t boardID = 0;

    struct Case {
        const char* call;
        int answered;
    };
    // The calls happen while this list is built; the loop afterwards only compares the answers.
    std::vector<Case> cases = {
        {"hackrf_init", hackrf_init()},
        {"hackrf_close", hackrf_close(device)},
        {"hackrf_board_id_read", hackrf_board_id_read(device, &boardID)},
        {"hackrf_set_freq", hackrf_set_freq(device, 100000000)},
        {"hackrf_set_sample_rate", hackrf_set_sample_rate(device, 2400000.0)},
        {"hackrf_set_lna_gain", hackrf_set_lna_gain(device, 8)},
        {"hackrf_set_vga_gain", hackrf_set_vga_gain(device, 20)},
        {"hackrf_set_amp_enable", hackrf_set_amp_enable(device, 1)},
        {"hackrf_start_rx", hackrf_start_rx(device, nullptr, nullptr)},
        {"hackrf_stop_rx", hackrf_stop_rx(device)},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(each.answered, HACKRF_ERROR_NOT_FOUND) << each.call;
    }
    EXPECT_EQ(hackrf_device_list(), nullptr);
    // Has no result to check; the call just has to return without the library.
    hackrf_device_list_free(nullptr);

    // Starts non-null, so finding null afterwards proves that the forwarder cleared it.
    hackrf_device* opened = device;
    EXPECT_EQ(hackrf_device_list_open(nullptr, 0, &opened), HACKRF_ERROR_NOT_FOUND);
    EXPECT_EQ(opened, nullptr);
    opened = device;
    EXPECT_EQ(hackrf_open_by_serial("0000000000000000", &opened), HACKRF_ERROR_NOT_FOUND);
    EXPECT_EQ(opened, nullptr);

    // A success code is included to show that the text does not depend on the code.
    for (hackrf_error code : {HACKRF_SUCCESS, HACKRF_ERROR_NOT_FOUND, HACKRF_ERROR_LIBUSB}) {
        EXPECT_STREQ(hackrf_error_name(code), "libhackrf is not installed");
    }
}

// Needs librtlsdr installed, and shows that a failed libhackrf load does not carry over to the
// other module.
TEST(HackRFLoaderMissing, RTLSDRModuleIsUnaffected) {
    EXPECT_EQ(corvane_rtlsdr_available(), 1);
    EXPECT_EQ(corvane_rtlsdr_load_error(), nullptr);
}
