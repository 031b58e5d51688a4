#pragma once

#include "pkg/corvane/ModeBandwidth.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <corvane/v1/common.pb.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::tools {

namespace v1 = corvane::v1;

// The mode of a mode word: case, "_", "-" and surrounding blanks do not matter.
Result<v1::DemodMode> ParseMode(std::string_view text);
// "unspecified" for 0, else the schema's value name in lower case; an unknown number as digits.
std::string ModeName(int mode);
// The deviation that scales demodulated audio to full scale; 0 when none is known.
uint32_t FullScaleDeviationHz(int mode, uint32_t bandwidthHz);

} // namespace corvane::tools
