/*
 * Stops a kernel call whose count is out of range, before any sample is touched.
 */
#pragma once

#include "EngineCore/Precondition.hpp"

#include <cstdint>
#include <limits>

namespace corvane::engine {

// The count preconditions both kernel families share.
inline void requireKernelCount(int64_t count) {
    precondition(count >= 0, "kernel count must not be negative");
}

// For kernels that pass the whole count on at once instead of splitting it into chunks.
inline void requireKernelCount32(int64_t count) {
    precondition(count >= 0 && count <= std::numeric_limits<int32_t>::max(),
                 "kernel count must fit a signed 32-bit integer");
}

} // namespace corvane::engine
