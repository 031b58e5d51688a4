#pragma once

// libhackrf as the engine calls it. The library is not linked: every function below is a forwarder that
// loads libhackrf on first use and answers a fixed failure value when it or the function is missing.
// The declarations and the two structure layouts follow libhackrf 2022.09's published API; libhackrf0
// ships no header of its own.

#include <cstdint>

#define CORVANE_HACKRF_HIDDEN __attribute__((visibility("hidden")))

extern "C" {

enum hackrf_error : int {
    HACKRF_SUCCESS = 0,
    HACKRF_TRUE = 1,
    HACKRF_ERROR_INVALID_PARAM = -2,
    HACKRF_ERROR_NOT_FOUND = -5,
    HACKRF_ERROR_BUSY = -6,
    HACKRF_ERROR_NO_MEM = -11,
    HACKRF_ERROR_LIBUSB = -1000,
    HACKRF_ERROR_THREAD = -1001,
    HACKRF_ERROR_STREAMING_THREAD_ERR = -1002,
    HACKRF_ERROR_STREAMING_STOPPED = -1003,
    HACKRF_ERROR_STREAMING_EXIT_CALLED = -1004,
    HACKRF_ERROR_USB_API_VERSION = -1005,
    HACKRF_ERROR_NOT_LAST_DEVICE = -2000,
    HACKRF_ERROR_OTHER = -9999,
};

typedef struct hackrf_device hackrf_device;

typedef struct {
    hackrf_device* device;
    uint8_t* buffer;
    int buffer_length;
    int valid_length;
    void* rx_ctx;
    void* tx_ctx;
} hackrf_transfer;

typedef int (*hackrf_sample_block_cb_fn)(hackrf_transfer* transfer);

typedef struct {
    char** serial_numbers;
    int* usb_board_ids; // enum hackrf_usb_board_id, an int-sized enum
    int* usb_device_index;
    int devicecount;
    void** usb_devices;
    int usb_devicecount;
} hackrf_device_list_t;

// 1 when libhackrf is loaded, else 0. Runs the one-time load.
CORVANE_HACKRF_HIDDEN int corvane_hackrf_available(void);
// Why libhackrf could not be loaded, or null when it is loaded. Owned by the module, valid for the process.
CORVANE_HACKRF_HIDDEN const char* corvane_hackrf_load_error(void);

CORVANE_HACKRF_HIDDEN int hackrf_init(void);
CORVANE_HACKRF_HIDDEN hackrf_device_list_t* hackrf_device_list(void);
CORVANE_HACKRF_HIDDEN int hackrf_device_list_open(hackrf_device_list_t* list, int idx,
                                                  hackrf_device** device);
CORVANE_HACKRF_HIDDEN void hackrf_device_list_free(hackrf_device_list_t* list);
CORVANE_HACKRF_HIDDEN int hackrf_open_by_serial(const char* const desired_serial_number,
                                                hackrf_device** device);
CORVANE_HACKRF_HIDDEN int hackrf_close(hackrf_device* device);
CORVANE_HACKRF_HIDDEN int hackrf_board_id_read(hackrf_device* device, uint8_t* value);
CORVANE_HACKRF_HIDDEN int hackrf_set_freq(hackrf_device* device, const uint64_t freq_hz);
CORVANE_HACKRF_HIDDEN int hackrf_set_sample_rate(hackrf_device* device, const double freq_hz);
// value: dB
CORVANE_HACKRF_HIDDEN int hackrf_set_lna_gain(hackrf_device* device, uint32_t value);
// value: dB
CORVANE_HACKRF_HIDDEN int hackrf_set_vga_gain(hackrf_device* device, uint32_t value);
CORVANE_HACKRF_HIDDEN int hackrf_set_amp_enable(hackrf_device* device, const uint8_t value);
CORVANE_HACKRF_HIDDEN int hackrf_start_rx(hackrf_device* device, hackrf_sample_block_cb_fn callback,
                                          void* rx_ctx);
CORVANE_HACKRF_HIDDEN int hackrf_stop_rx(hackrf_device* device);
CORVANE_HACKRF_HIDDEN const char* hackrf_error_name(enum hackrf_error errcode);
}
