/*
 * Implements the hackrf_* functions by passing each call to the function of the same name in a
 * libhackrf opened at run time. Whichever call comes first triggers the load, and the shared
 * library record then serves all later ones. A missing library or symbol turns into a fixed
 * answer, so callers need no check of their own before calling.
 */
#include "CHackRF/CHackRF.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include "CRTLSDR/DriverLibrary.hpp"

namespace {

// pthread_once makes concurrent first callers wait until the load has finished, so the record can
// be read afterwards without a lock.
pthread_once_t loadOnce = PTHREAD_ONCE_INIT;
// A null handle after the load means failure, and that is final: the load is not tried again in
// this process.
corvane::engine::DriverLibrary hackrf{"CORVANE_HACKRF_LIBRARY", "libhackrf.so.0", "libhackrf.so",
                                      "libhackrf was not found"};

// pthread_once takes a function without arguments, hence this wrapper around the global record.
void initializeLoader() {
    corvane::engine::loadDriverLibrary(hackrf);
}

// Looked up on every call: only control paths come through here.
template <typename Function> Function* resolve(const char* name) {
    pthread_once(&loadOnce, initializeLoader);
    // glibc's dlsym takes a null handle as RTLD_DEFAULT and would search the whole process instead
    // of failing.
    if (hackrf.handle == nullptr) {
        return nullptr;
    }
    // Also null when the loaded library lacks the function, which callers treat like a missing
    // library.
    return reinterpret_cast<Function*>(dlsym(hackrf.handle, name));
}

} // namespace

// The name serves as both the type and the symbol to look up, so it must be spelled exactly as the
// library exports it. The macro declares a local and returns, so it has to be the last statement
// of its function. The missing value is evaluated only when nothing is forwarded.
#define CORVANE_FORWARD(name, missing, ...)                                                                  \
    auto* forwarded = resolve<decltype(name)>(#name);                                                        \
    return forwarded != nullptr ? forwarded(__VA_ARGS__) : (missing)

extern "C" {

int corvane_hackrf_available(void) {
    pthread_once(&loadOnce, initializeLoader);
    return hackrf.handle != nullptr ? 1 : 0;
}

// The text is read only after the load has run, so asking for the reason first is fine.
const char* corvane_hackrf_load_error(void) {
    pthread_once(&loadOnce, initializeLoader);
    return hackrf.handle != nullptr ? nullptr : hackrf.loadError;
}

int hackrf_init(void) {
    CORVANE_FORWARD(hackrf_init, HACKRF_ERROR_NOT_FOUND);
}

hackrf_device_list_t* hackrf_device_list(void) {
    CORVANE_FORWARD(hackrf_device_list, static_cast<hackrf_device_list_t*>(nullptr));
}

// The out parameter is cleared before forwarding, so a caller sees null rather than an old pointer
// when the library is missing.
int hackrf_device_list_open(hackrf_device_list_t* list, int idx, hackrf_device** device) {
    if (device != nullptr) {
        *device = nullptr;
    }
    CORVANE_FORWARD(hackrf_device_list_open, HACKRF_ERROR_NOT_FOUND, list, idx, device);
}

// Written out because there is no failure value to return; without the library it does nothing.
void hackrf_device_list_free(hackrf_device_list_t* list) {
    auto* forwarded = resolve<decltype(hackrf_device_list_free)>("hackrf_device_list_free");
    if (forwarded != nullptr) {
        forwarded(list);
    }
}

int hackrf_open_by_serial(const char* const desired_serial_number, hackrf_device** device) {
    if (device != nullptr) {
        *device = nullptr;
    }
    CORVANE_FORWARD(hackrf_open_by_serial, HACKRF_ERROR_NOT_FOUND, desired_serial_number, device);
}

int hackrf_close(hackrf_device* device) {
    CORVANE_FORWARD(hackrf_close, HACKRF_ERROR_NOT_FOUND, device);
}

int hackrf_board_id_read(hackrf_device* device, uint8_t* value) {
    CORVANE_FORWARD(hackrf_board_id_read, HACKRF_ERROR_NOT_FOUND, device, value);
}

int hackrf_set_freq(hackrf_device* device, const uint64_t freq_hz) {
    CORVANE_FORWARD(hackrf_set_freq, HACKRF_ERROR_NOT_FOUND, device, freq_hz);
}

int hackrf_set_sample_rate(hackrf_device* device, const double freq_hz) {
    CORVANE_FORWARD(hackrf_set_sample_rate, HACKRF_ERROR_NOT_FOUND, device, freq_hz);
}

int hackrf_set_lna_gain(hackrf_device* device, uint32_t value) {
    CORVANE_FORWARD(hackrf_set_lna_gain, HACKRF_ERROR_NOT_FOUND, device, value);
}

int hackrf_set_vga_gain(hackrf_device* device, uint32_t value) {
    CORVANE_FORWARD(hackrf_set_vga_gain, HACKRF_ERROR_NOT_FOUND, device, value);
}

int hackrf_set_amp_enable(hackrf_device* device, const uint8_t value) {
    CORVANE_FORWARD(hackrf_set_amp_enable, HACKRF_ERROR_NOT_FOUND, device, value);
}

// The callback is handed over unchanged, so sample blocks do not pass through the symbol lookup.
int hackrf_start_rx(hackrf_device* device, hackrf_sample_block_cb_fn callback, void* rx_ctx) {
    CORVANE_FORWARD(hackrf_start_rx, HACKRF_ERROR_NOT_FOUND, device, callback, rx_ctx);
}

int hackrf_stop_rx(hackrf_device* device) {
    CORVANE_FORWARD(hackrf_stop_rx, HACKRF_ERROR_NOT_FOUND, device);
}

// Without the library each code gets the same text, HACKRF_SUCCESS included.
const char* hackrf_error_name(enum hackrf_error errcode) {
    CORVANE_FORWARD(hackrf_error_name, "libhackrf is not installed", errcode);
}
}
