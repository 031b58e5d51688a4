#pragma once

#include "EngineCore/DSP/Kernels/KernelCounts.hpp"
#include "EngineCore/DSP/Kernels/RailCount.hpp"
#include "EngineCore/Precondition.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

// What Kernels.cpp and PortableKernels.cpp share beyond the count checks; not for other callers.
namespace corvane::engine {

// The integer rail counters' frame, the same in both families: `scan(in, pairs, clipped, lo, hi)`
// scans one run of pairs and reports its rail hits and extremes. Runs are at most 2^31 pairs, so a
// vector scan's 32-bit lane counter cannot overflow. The peak is the larger distance of lo or hi
// from `centre`, over `scale`.
template <typename T, typename Scan>
RailCount countIntegerRails(const T* in, int64_t count, float centre, float scale, Scan scan) {
    requireKernelCount(count);
    const int64_t pairs = count / 2;
    if (pairs == 0) {
        return {};
    }
    int64_t clipped = 0;
    T lo = std::numeric_limits<T>::max();
    T hi = std::numeric_limits<T>::lowest();
    constexpr int64_t kPairsPerScan = int64_t{1} << 31;
    for (int64_t start = 0; start < pairs; start += kPairsPerScan) {
        int64_t c = 0;
        T l, h;
        scan(in + 2 * start, std::min(kPairsPerScan, pairs - start), c, l, h);
        clipped += c;
        lo = std::min(lo, l);
        hi = std::max(hi, h);
    }
    const float up = static_cast<float>(hi) - centre;
    const float down = centre - static_cast<float>(lo);
    return {clipped, std::max(up, down) / scale};
}

inline void requirePairedTaps(int64_t pairedCount, int64_t decimation) {
    precondition(pairedCount > 0 && pairedCount % 8 == 0 && decimation > 0,
                 "firDecimatePaired needs a multiple of 8 paired taps and a positive decimation");
}

} // namespace corvane::engine
