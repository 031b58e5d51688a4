#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>

namespace corvane::wire {

// The largest body a size-delimited message may have on a pipe or in a record file (4 MiB).
constexpr std::size_t kMaxFrameBytes = 4194304;

// protobuf counts sizes in an int: it cannot encode a message of 2 GiB or more, and a larger limit
// given to PushLimit would turn negative there, which means no limit at all.
inline std::size_t clampToProtobufLimit(std::size_t limit) {
    return std::min<std::size_t>(limit, INT_MAX);
}

} // namespace corvane::wire
