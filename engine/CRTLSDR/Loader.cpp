/*
 * Defines librtlsdr's functions as forwarders, so the program need not link the library: each call
 * loads it if that has not happened yet, looks up the same name in it and passes the arguments on.
 * When the library or the function is missing, the caller gets a fixed failure value instead. All
 * entry points go through one pthread_once, so the first call to any of them does the load, and
 * its outcome, good or bad, stays for the life of the process.
 */
#include "CRTLSDR/CRTLSDR.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include "CRTLSDR/DriverLibrary.hpp"

namespace {

pthread_once_t loadOnce = PTHREAD_ONCE_INIT;
corvane::engine::DriverLibrary rtlsdr{"CORVANE_RTLSDR_LIBRARY", "librtlsdr.so.0", "librtlsdr.so",
                                      "librtlsdr was not found"};

void initializeLoader() {
    corvane::engine::loadDriverLibrary(rtlsdr);
}

// Looked up on every call: only control paths come through here.
template <typename Function> Function* resolve(const char* name) {
    // Returns only after the load has finished, also for a thread that arrives while another is
    // running it, so the handle can be read below without a lock.
    pthread_once(&loadOnce, initializeLoader);
    if (rtlsdr.handle == nullptr) {
        return nullptr;
    }
    // A lookup through the handle searches that library and its dependencies, so it does not come
    // back with this program's own forwarder of the same name.
    return reinterpret_cast<Function*>(dlsym(rtlsdr.handle, name));
}

} // namespace

// Expands to two statements ending in a return, so it must close the function body. The symbol's
// text and its type both come from `name`: rtlsdr_close is looked up as "rtlsdr_close" and called
// as declared in the header. `missing` is used only when the lookup gives null.
#define CORVANE_FORWARD(name, missing, ...)                                                                  \
    auto* forwarded = resolve<decltype(name)>(#name);                                                        \
    return forwarded != nullptr ? forwarded(__VA_ARGS__) : (missing)

extern "C" {

int corvane_rtlsdr_available(void) {
    pthread_once(&loadOnce, initializeLoader);
    return rtlsdr.handle != nullptr ? 1 : 0;
}

const char* corvane_rtlsdr_load_error(void) {
    pthread_once(&loadOnce, initializeLoader);
    // Points into the static rtlsdr object, so the caller must not free it and it stays valid.
    return rtlsdr.handle != nullptr ? nullptr : rtlsdr.loadError;
}

uint32_t rtlsdr_get_device_count(void) {
    CORVANE_FORWARD(rtlsdr_get_device_count, 0u);
}

const char* rtlsdr_get_device_name(uint32_t index) {
    CORVANE_FORWARD(rtlsdr_get_device_name, static_cast<const char*>(nullptr), index);
}

int rtlsdr_get_device_usb_strings(uint32_t index, char* manufact, char* product, char* serial) {
    CORVANE_FORWARD(rtlsdr_get_device_usb_strings, -1, index, manufact, product, serial);
}

int rtlsdr_open(rtlsdr_dev_t** dev, uint32_t index) {
    // Cleared before forwarding, so the caller finds null here even when there is no library to
    // write to it.
    if (dev != nullptr) {
        *dev = nullptr;
    }
    CORVANE_FORWARD(rtlsdr_open, -1, dev, index);
}

int rtlsdr_close(rtlsdr_dev_t* dev) {
    CORVANE_FORWARD(rtlsdr_close, -1, dev);
}

int rtlsdr_set_center_freq(rtlsdr_dev_t* dev, uint32_t freq) {
    CORVANE_FORWARD(rtlsdr_set_center_freq, -1, dev, freq);
}

uint32_t rtlsdr_get_center_freq(rtlsdr_dev_t* dev) {
    CORVANE_FORWARD(rtlsdr_get_center_freq, 0u, dev);
}

int rtlsdr_set_freq_correction(rtlsdr_dev_t* dev, int ppm) {
    CORVANE_FORWARD(rtlsdr_set_freq_correction, -1, dev, ppm);
}

enum rtlsdr_tuner rtlsdr_get_tuner_type(rtlsdr_dev_t* dev) {
    CORVANE_FORWARD(rtlsdr_get_tuner_type, RTLSDR_TUNER_UNKNOWN, dev);
}

int rtlsdr_get_tuner_gains(rtlsdr_dev_t* dev, int* gains) {
    CORVANE_FORWARD(rtlsdr_get_tuner_gains, -1, dev, gains);
}

int rtlsdr_get_tuner_gain(rtlsdr_dev_t* dev) {
    CORVANE_FORWARD(rtlsdr_get_tuner_gain, 0, dev);
}

int rtlsdr_set_tuner_gain(rtlsdr_dev_t* dev, int gain) {
    CORVANE_FORWARD(rtlsdr_set_tuner_gain, -1, dev, gain);
}

int rtlsdr_set_tuner_gain_mode(rtlsdr_dev_t* dev, int manual) {
    CORVANE_FORWARD(rtlsdr_set_tuner_gain_mode, -1, dev, manual);
}

int rtlsdr_set_sample_rate(rtlsdr_dev_t* dev, uint32_t rate) {
    CORVANE_FORWARD(rtlsdr_set_sample_rate, -1, dev, rate);
}

int rtlsdr_set_agc_mode(rtlsdr_dev_t* dev, int on) {
    CORVANE_FORWARD(rtlsdr_set_agc_mode, -1, dev, on);
}

int rtlsdr_set_direct_sampling(rtlsdr_dev_t* dev, int on) {
    CORVANE_FORWARD(rtlsdr_set_direct_sampling, -1, dev, on);
}

int rtlsdr_reset_buffer(rtlsdr_dev_t* dev) {
    CORVANE_FORWARD(rtlsdr_reset_buffer, -1, dev);
}

int rtlsdr_read_async(rtlsdr_dev_t* dev, rtlsdr_read_async_cb_t cb, void* ctx, uint32_t buf_num,
                      uint32_t buf_len) {
    CORVANE_FORWARD(rtlsdr_read_async, -1, dev, cb, ctx, buf_num, buf_len);
}

int rtlsdr_cancel_async(rtlsdr_dev_t* dev) {
    CORVANE_FORWARD(rtlsdr_cancel_async, -1, dev);
}

int rtlsdr_set_bias_tee(rtlsdr_dev_t* dev, int on) {
    CORVANE_FORWARD(rtlsdr_set_bias_tee, -1, dev, on);
}
}
