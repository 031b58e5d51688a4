#pragma once

#include <cstdint>

namespace corvane::tools {

// Each mode's usual bandwidth in hertz (0 for other values): what corv and the app tune with when
// neither a plan nor the user gives one.
uint32_t DefaultBandwidth(int mode);

} // namespace corvane::tools
