/*
 * Maps a demodulation mode to a fixed width in hertz with one switch; both sidebands share 2800,
 * and unlisted values fall through to 0.
 */
#include "pkg/corvane/ModeBandwidth.hpp"

#include <corvane/v1/common.pb.h>

namespace corvane::tools {

namespace v1 = corvane::v1;

uint32_t DefaultBandwidth(int mode) {
    switch (mode) {
    case v1::AM:
        return 10000;
    case v1::NFM:
        return 12500;
    case v1::WFM:
        return 200000;
    case v1::USB:
    case v1::LSB:
        return 2800;
    case v1::CW:
        return 500;
    case v1::RAW_IQ:
        return 12500;
    default:
        return 0;
    }
}

} // namespace corvane::tools
