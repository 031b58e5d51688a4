#pragma once

#include <cstdint>

namespace corvane::v1 {
class DecodeRecord;
class SampleTime;
} // namespace corvane::v1

namespace corvane::tools::plugin {

// Stamps `record` with the capture sample `offset` audio samples after the frame's start `at`:
// at's sample index + offset x capHz / rate (truncated), the offset added only when both rates
// and the offset are positive. Without `at` the record keeps no time.
void stampTime(v1::DecodeRecord& record, const v1::SampleTime* at, std::int64_t offset, double capHz,
               double rate);

} // namespace corvane::tools::plugin
