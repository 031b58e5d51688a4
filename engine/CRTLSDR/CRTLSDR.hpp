#pragma once

// librtlsdr as the engine calls it. The library is not linked: every function below is a forwarder that
// loads librtlsdr on first use and answers a fixed failure value when it or the function is missing.
// The declarations follow librtlsdr 0.6's published API; librtlsdr0 ships no header of its own.

#include <cstdint>

#define CORVANE_RTLSDR_HIDDEN __attribute__((visibility("hidden")))

extern "C" {

typedef struct rtlsdr_dev rtlsdr_dev_t;

enum rtlsdr_tuner : int {
    RTLSDR_TUNER_UNKNOWN = 0,
    RTLSDR_TUNER_E4000,
    RTLSDR_TUNER_FC0012,
    RTLSDR_TUNER_FC0013,
    RTLSDR_TUNER_FC2580,
    RTLSDR_TUNER_R820T,
    RTLSDR_TUNER_R828D,
};

typedef void (*rtlsdr_read_async_cb_t)(unsigned char* buf, uint32_t len, void* ctx);

// 1 when librtlsdr is loaded, else 0. Runs the one-time load.
CORVANE_RTLSDR_HIDDEN int corvane_rtlsdr_available(void);
// Why librtlsdr could not be loaded, or null when it is loaded. Owned by the module, valid for the process.
CORVANE_RTLSDR_HIDDEN const char* corvane_rtlsdr_load_error(void);

CORVANE_RTLSDR_HIDDEN uint32_t rtlsdr_get_device_count(void);
CORVANE_RTLSDR_HIDDEN const char* rtlsdr_get_device_name(uint32_t index);
// manufact, product, serial: 256 bytes each
CORVANE_RTLSDR_HIDDEN int rtlsdr_get_device_usb_strings(uint32_t index, char* manufact, char* product,
                                                        char* serial);
CORVANE_RTLSDR_HIDDEN int rtlsdr_open(rtlsdr_dev_t** dev, uint32_t index);
CORVANE_RTLSDR_HIDDEN int rtlsdr_close(rtlsdr_dev_t* dev);
CORVANE_RTLSDR_HIDDEN int rtlsdr_set_center_freq(rtlsdr_dev_t* dev, uint32_t freq);
CORVANE_RTLSDR_HIDDEN uint32_t rtlsdr_get_center_freq(rtlsdr_dev_t* dev);
CORVANE_RTLSDR_HIDDEN int rtlsdr_set_freq_correction(rtlsdr_dev_t* dev, int ppm);
CORVANE_RTLSDR_HIDDEN enum rtlsdr_tuner rtlsdr_get_tuner_type(rtlsdr_dev_t* dev);
// gains: null to ask for the count, else room for that many values in tenths of dB
CORVANE_RTLSDR_HIDDEN int rtlsdr_get_tuner_gains(rtlsdr_dev_t* dev, int* gains);
CORVANE_RTLSDR_HIDDEN int rtlsdr_get_tuner_gain(rtlsdr_dev_t* dev);
// gain: tenths of dB
CORVANE_RTLSDR_HIDDEN int rtlsdr_set_tuner_gain(rtlsdr_dev_t* dev, int gain);
CORVANE_RTLSDR_HIDDEN int rtlsdr_set_tuner_gain_mode(rtlsdr_dev_t* dev, int manual);
CORVANE_RTLSDR_HIDDEN int rtlsdr_set_sample_rate(rtlsdr_dev_t* dev, uint32_t rate);
CORVANE_RTLSDR_HIDDEN int rtlsdr_set_agc_mode(rtlsdr_dev_t* dev, int on);
CORVANE_RTLSDR_HIDDEN int rtlsdr_set_direct_sampling(rtlsdr_dev_t* dev, int on);
CORVANE_RTLSDR_HIDDEN int rtlsdr_reset_buffer(rtlsdr_dev_t* dev);
// Blocks until the read loop ends. buf_len: bytes per buffer.
CORVANE_RTLSDR_HIDDEN int rtlsdr_read_async(rtlsdr_dev_t* dev, rtlsdr_read_async_cb_t cb, void* ctx,
                                            uint32_t buf_num, uint32_t buf_len);
CORVANE_RTLSDR_HIDDEN int rtlsdr_cancel_async(rtlsdr_dev_t* dev);
CORVANE_RTLSDR_HIDDEN int rtlsdr_set_bias_tee(rtlsdr_dev_t* dev, int on);
}
