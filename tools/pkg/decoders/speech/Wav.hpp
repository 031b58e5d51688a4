#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace corvane::tools::speech {

// Bytes of a mono 16-bit WAV holding `samples` samples: the 44-byte header and 2 a sample.
constexpr std::uint64_t wavBytes(std::uint64_t samples) {
    return 44 + 2 * samples;
}

// `samples` as a mono 16-bit PCM WAV at `rate` into `out`: each sample x 32,767, halves away from
// zero, NaN as 0, clamped to +-32,767.
void encodeWav(std::span<const float> samples, std::uint32_t rate, std::string& out);

} // namespace corvane::tools::speech
