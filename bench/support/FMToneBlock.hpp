#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace corvane::bench {

// An FM carrier at offsetHz, deviated 2500 Hz by a 1 kHz tone, amplitude 0.7, so every stage of a
// chain works on real signal.
// rate: samples per second; count: complex samples.
std::vector<std::complex<float>> fmToneBlock(std::uint64_t rate, std::int64_t offsetHz, std::int64_t count);

} // namespace corvane::bench
