#include "CorvaneClient/Display/WaterfallBuffer.hpp"

#include "common/DBU8.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::app {

namespace {

// Halves away from zero for a non-negative float below 256, in a form the loop vectorises: the
// truncated value plus one when the dropped fraction is half or more (the fraction and its double
// are exact). Adding 0.5 first would round 0.49999997 up.
inline uint8_t roundedByte(float v) noexcept {
    const auto whole = static_cast<int32_t>(v);
    const float fraction = v - static_cast<float>(whole);
    return static_cast<uint8_t>(whole + static_cast<int32_t>(fraction + fraction));
}

inline uint8_t scaled(float levelDB) noexcept {
    // std::max and std::min pass a NaN in their first argument through; it is tested after.
    const float v = std::min(std::max((levelDB + common::DBU8::offset) * common::DBU8::scale, 0.0f), 255.0f);
    return roundedByte(std::isnan(v) ? 0.0f : v);
}

// A clone per x86-64 level, as the daemon's payload loops have: the baseline's float-to-integer
// steps are scalar. ThreadSanitizer builds go without (the clones' resolvers run before its runtime).
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
[[gnu::target_clones("default", "avx2", "arch=x86-64-v4")]]
#endif
void scaleRow(const float* __restrict in, uint8_t* __restrict out, size_t n) noexcept {
    for (size_t i = 0; i < n; ++i) {
        out[i] = scaled(in[i]);
    }
}

} // namespace

uint8_t WaterfallBuffer::byteOf(float levelDB) noexcept {
    return scaled(levelDB);
}

void WaterfallBuffer::reset(int64_t rowBins) {
    bins = std::max<int64_t>(rowBins, 0);
    storage.assign(static_cast<size_t>(capacity * bins), 0);
    count = 0;
    newestSeq = 0;
    ++resets;
    clipped.reset();
}

void WaterfallBuffer::append(std::span<const float> levelsDB, uint64_t seq,
                             const corvane::v1::SampleTime& time) {
    if (static_cast<int64_t>(levelsDB.size()) != bins ||
        storage.size() != static_cast<size_t>(capacity * bins)) {
        reset(static_cast<int64_t>(levelsDB.size()));
    }
    clipped.append(time.sample_index(), time.capture_id());
    scaleRow(levelsDB.data(), storage.data() + (count % capacity) * bins, static_cast<size_t>(bins));
    ++count;
    newestSeq = seq;
}

int64_t WaterfallBuffer::markClipped(uint64_t from, uint64_t to, const std::string& captureID) {
    return clipped.markClipped(from, to, captureID);
}

} // namespace corvane::app
