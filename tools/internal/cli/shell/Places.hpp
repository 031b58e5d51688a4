#pragma once

#include "pkg/corvane/base/Result.hpp"

#include <corvane/v1/decode.pb.h>

#include <string_view>

namespace corvane::tools::cli {

// "37.76,-122.42": latitude and longitude in degrees, the limits included; no altitude.
Result<corvane::v1::Position> parseLatLon(std::string_view text);
// "10km", "500m", "5nm", "3mi" (any case, blanks allowed before the unit): metres, above 0.
Result<double> parseDistance(std::string_view text);

} // namespace corvane::tools::cli
