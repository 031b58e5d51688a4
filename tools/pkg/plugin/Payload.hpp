#pragma once

#include <complex>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/plugin/OverSamples.hpp"

namespace corvane::tools::plugin {

// Audio payload bytes in `format` (an AudioSampleFormat number) to float samples in `samples`
// (emptied first). Empty on success, else the error text.
std::string decodePayload(std::vector<float>& samples, std::string_view payload, int format);
// The same, appended after what `samples` holds; on an error `samples` is as it was.
std::string appendPayload(std::vector<float>& samples, std::string_view payload, int format);
// The same for an over, each new sample written once.
std::string appendPayload(OverSamples& samples, std::string_view payload, int format);

// Empty when IQ payloads in `format` (a SampleFormat number) are CF32 pairs, as every IQ stream
// carries (unspecified counts as CF32), else the error text: other forms would be misread.
std::string checkIQFormat(int format);

// Little-endian CF32 pairs to complex samples in `samples` (emptied first). Whole samples only:
// the number of tail bytes dropped is returned.
std::size_t decodeIQPayload(std::vector<std::complex<float>>& samples, std::string_view payload);

} // namespace corvane::tools::plugin
