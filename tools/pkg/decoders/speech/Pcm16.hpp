#pragma once

#include <cstddef>
#include <vector>

namespace corvane::tools::speech {

// Writes `count` float samples into `out` as little-endian 16-bit PCM (2 bytes a sample): each is
// lround(x * 32,767) worked in double, so halves go away from zero; NaN is 0; clamped to +-32,767.
void toPcm16(const float* in, std::size_t count, char* out);

// Every form of toPcm16 this processor can run, fastest first (the one toPcm16 uses); for the tests
// that hold each to std::lround.
struct Pcm16Converter {
    const char* name;
    void (*convert)(const float* in, std::size_t count, char* out);
};
std::vector<Pcm16Converter> pcm16Converters();

} // namespace corvane::tools::speech
