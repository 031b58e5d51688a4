/*
 * Turns a decoder's sample offsets into record times from its own rate and the capture's, and
 * checks audio rates.
 */
#include "pkg/plugin/CaptureRate.hpp"

#include <stdexcept>
#include <string>

#include "corvane/v1/bulk.pb.h"
#include "pkg/plugin/RecordTime.hpp"

namespace corvane::tools::plugin {

void CaptureRate::start(const v1::StreamDescriptor& descriptor) {
    // Without a span the rate already held stays, at first the decoder's own.
    if (descriptor.span_hz() > 0) {
        capHz_ = static_cast<double>(descriptor.span_hz());
    }
}

void CaptureRate::stamp(v1::DecodeRecord& record, const v1::SampleTime* at, std::int64_t offset) const {
    stampTime(record, at, offset, capHz_, rate_);
}

double audioRateInRange(double rate, const char* area) {
    // Negated so that NaN is refused too.
    if (!(rate >= 8000 && rate <= 96000)) {
        throw std::invalid_argument(std::string(area) + ": rate outside 8 kHz to 96 kHz");
    }
    return rate;
}

} // namespace corvane::tools::plugin
