// Environment: CORVANE_RTLSDR_LIBRARY=/nonexistent/librtlsdr.so.0
#include "CHackRF/CHackRF.hpp"
#include "CRTLSDR/CRTLSDR.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// The load runs once per process, so the variable has to be in place before the first loader call;
// setting it inside a later test would change nothing.
TEST(RTLSDRLoaderMissing, ReportsTheLoadersTextForThatPathOnly) {
    const char* chosen = std::getenv("CORVANE_RTLSDR_LIBRARY");
    ASSERT_NE(chosen, nullptr);
    ASSERT_STREQ(chosen, "/nonexistent/librtlsdr.so.0");
    EXPECT_EQ(corvane_rtlsdr_available(), 0);
    ASSERT_NE(corvane_rtlsdr_load_error(), nullptr);
    // The installed library is not tried as a fall-back.
    EXPECT_STREQ(corvane_rtlsdr_load_error(),
                 "/nonexistent/librtlsdr.so.0: cannot open shared object file: No such file or directory");
}

// Holds each forwarder against the `missing` value in its macro line: -1 for most calls, 0 for the
// device count, frequency and gain. The two that hand back a pointer, rtlsdr_get_device_name and
// rtlsdr_open, are checked after the table.
TEST(RTLSDRLoaderMissing, EveryForwarderAnswersItsFailureValue) {
    // Never dereferenced: nothing is forwarded without the library.
    int marker = 0;
    auto* dev = reinterpret_cast<rtlsdr_dev_t*>(&marker);
    char a[256], b[256], c[256];
    int gains[4];

    // long long holds int, uint32_t and the tuner enum without changing their values, so one table
    // serves all these return types.
    struct Case {
        const char* call;
        long long answered;
        long long missing;
    };
    // The forwarders are called while this list is built; the loop below only compares, and goes
    // on after a mismatch so that each wrong answer is named.
    std::vector<Case> cases = {
        {"rtlsdr_get_device_count", rtlsdr_get_device_count(), 0},
        {"rtlsdr_get_device_usb_strings", rtlsdr_get_device_usb_strings(0, a, b, c), -1},
        {"rtlsdr_close", rtlsdr_close(dev), -1},
        {"rtlsdr_set_center_freq", rtlsdr_set_center_freq(dev, 100000000), -1},
        {"rtlsdr_get_center_freq", rtlsdr_get_center_freq(dev), 0},
        {"rtlsdr_set_freq_correction", rtlsdr_set_freq_correction(dev, 1), -1},
        {"rtlsdr_get_tuner_type", rtlsdr_get_tuner_type(dev), RTLSDR_TUNER_UNKNOWN},
        {"rtlsdr_get_tuner_gains", rtlsdr_get_tuner_gains(dev, gains), -1},
        {"rtlsdr_get_tuner_gain", rtlsdr_get_tuner_gain(dev), 0},
        {"rtlsdr_set_tuner_gain", rtlsdr_set_tuner_gain(dev, 297), -1},
        {"rtlsdr_set_tuner_gain_mode", rtlsdr_set_tuner_gain_mode(dev, 1), -1},
        {"rtlsdr_set_sample_rate", rtlsdr_set_sample_rate(dev, 2400000), -1},
        {"rtlsdr_set_agc_mode", rtlsdr_set_agc_mode(dev, 1), -1},
        {"rtlsdr_set_direct_sampling", rtlsdr_set_direct_sampling(dev, 1), -1},
        {"rtlsdr_reset_buffer", rtlsdr_reset_buffer(dev), -1},
        {"rtlsdr_read_async", rtlsdr_read_async(dev, nullptr, nullptr, 32, 32768), -1},
        {"rtlsdr_cancel_async", rtlsdr_cancel_async(dev), -1},
        {"rtlsdr_set_bias_tee", rtlsdr_set_bias_tee(dev, 1), -1},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(each.answered, each.missing) << each.call;
    }
    EXPECT_EQ(rtlsdr_get_device_name(0), nullptr);

    // Starts out non-null, so the null checked below can only come from rtlsdr_open clearing it.
    rtlsdr_dev_t* opened = dev;
    EXPECT_EQ(rtlsdr_open(&opened, 0), -1);
    EXPECT_EQ(opened, nullptr);
}

// The HackRF loader has its own DriverLibrary and pthread_once, so the failed rtlsdr load must not
// show there. Passes only where libhackrf can be loaded.
TEST(RTLSDRLoaderMissing, HackRFModuleIsUnaffected) {
    EXPECT_EQ(corvane_hackrf_available(), 1);
    EXPECT_EQ(corvane_hackrf_load_error(), nullptr);
    EXPECT_STRNE(hackrf_error_name(HACKRF_ERROR_NOT_FOUND), "libhackrf is not installed");
}
