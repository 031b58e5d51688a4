#pragma once

#include <cstdint>

namespace corvane::v1 {
class DecodeRecord;
class SampleTime;
class StreamDescriptor;
} // namespace corvane::v1

namespace corvane::tools::plugin {

// How a decoder's sample counts map to capture samples: its own rate, and the capture's rate from
// the descriptor's span_hz (the own rate when the span is not given).
class CaptureRate {
public:
    explicit CaptureRate(double rate) : rate_(rate), capHz_(rate) {}

    void start(const v1::StreamDescriptor& descriptor);
    // Stamps `record` with the capture sample `offset` of this decoder's samples after `at`.
    void stamp(v1::DecodeRecord& record, const v1::SampleTime* at, std::int64_t offset) const;
    double rate() const { return rate_; }

private:
    double rate_;
    double capHz_;
};

// `rate` when it lies in 8,000 ... 96,000 samples per second; else std::invalid_argument
// "<area>: rate outside 8 kHz to 96 kHz".
double audioRateInRange(double rate, const char* area);

} // namespace corvane::tools::plugin
