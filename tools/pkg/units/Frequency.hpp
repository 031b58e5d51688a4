#pragma once

#include "pkg/corvane/base/Result.hpp"

#include <corvane/v1/common.pb.h>

#include <google/protobuf/repeated_ptr_field.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::tools::units {

namespace v1 = corvane::v1;
using FrequencyRanges = google::protobuf::RepeatedPtrField<v1::FrequencyRange>;

// A frequency with an optional unit (k, M, G, with or without Hz); hertz when there is none.
Result<uint64_t> ParseHz(std::string_view text);
// What every command takes: a bare number below 100,000 is megahertz, a larger one hertz.
Result<uint64_t> ParseFrequency(std::string_view text);
// Hertz for people: "1.000 GHz", "7.0405 MHz", "999.999 kHz", "999 Hz".
std::string FormatFrequency(uint64_t hz);
// A text of only digits, signs and points that reads as a finite number not below 0.
std::optional<double> BareNumber(std::string_view text);
// "min – max" per range, joined with ", "; "unknown" when there are none.
std::string FormatRanges(const FrequencyRanges& ranges);
// Some range holds the frequency, both ends included.
bool InRanges(uint64_t hz, const FrequencyRanges& ranges);

} // namespace corvane::tools::units
