// A one-function librtlsdr placed at <dir of the test executable>/../lib/librtlsdr.so.0.
#include <cstdint>

extern "C" uint32_t rtlsdr_get_device_count(void) {
    return 42;
}
