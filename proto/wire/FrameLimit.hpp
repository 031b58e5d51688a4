#pragma once

#include <cstddef>

namespace corvane::wire {

// The largest body a size-delimited message may have on a pipe or in a record file (4 MiB).
constexpr std::size_t kMaxFrameBytes = 4194304;

} // namespace corvane::wire
