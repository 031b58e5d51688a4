#pragma once

#include <cstdint>

namespace corvane::engine {

// Result of the rail counters: complex samples with I or Q at a converter rail, and the largest
// component magnitude as a fraction of full scale.
struct RailCount {
    int64_t clipped = 0;
    float peak = 0.0f;
    bool operator==(const RailCount&) const = default;
};

} // namespace corvane::engine
