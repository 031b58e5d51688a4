#pragma once

// The per-block work of the part writer: the level statistics of a block, and audio's float to s16
// conversion with them. Sums run in float lanes a block at a time and reach the caller as a double,
// so long parts keep their precision while the loops stay vector-wide.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::server {

struct BlockLevels {
    float peakSquared = 0; // largest |x|^2; a NaN sample never becomes the peak
    double sumSquares = 0;
};

// Interleaved float I/Q pairs.
BlockLevels iqLevels(const float* iq, std::size_t pairs);

// Clamps to [-1, 1] (NaN to 0), writes little-endian s16 rounded half away from zero into `out`
// (2 bytes a sample) and measures the clamped values.
BlockLevels convertAudio(const float* audio, std::size_t count, std::uint8_t* out);

// Every form of convertAudio this processor can run, fastest first (the one convertAudio uses); for
// the tests that hold each to the plain loop.
struct AudioConverter {
    const char* name;
    BlockLevels (*convert)(const float* audio, std::size_t count, std::uint8_t* out);
};
std::vector<AudioConverter> audioConverters();

} // namespace corvane::server
