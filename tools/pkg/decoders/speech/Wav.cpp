#include "pkg/decoders/speech/Wav.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace corvane::tools::speech {

namespace {

void put32(char* p, std::uint32_t v) {
    p[0] = static_cast<char>(v & 0xff);
    p[1] = static_cast<char>((v >> 8) & 0xff);
    p[2] = static_cast<char>((v >> 16) & 0xff);
    p[3] = static_cast<char>((v >> 24) & 0xff);
}

void put16(char* p, std::uint16_t v) {
    p[0] = static_cast<char>(v & 0xff);
    p[1] = static_cast<char>((v >> 8) & 0xff);
}

// What std::lround gives for a value already within +-32,767: x * 32,767 of a float is exact in a
// double with at most 39 significant bits, so adding a half cannot round, and the cast truncates.
// Written as selects, NaN last, so that the loop becomes vector code (see the build's note).
void pcm(const float* in, std::int16_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        double v = static_cast<double>(in[i]) * 32767.0;
        v = v > 32767.0 ? 32767.0 : v;
        v = v < -32767.0 ? -32767.0 : v;
        v = v == v ? v : 0.0;
        out[i] = static_cast<std::int16_t>(static_cast<int>(v + std::copysign(0.5, v)));
    }
}

} // namespace

void encodeWav(std::span<const float> samples, std::uint32_t rate, std::string& out) {
    const auto data = static_cast<std::uint32_t>(2 * samples.size());
    out.resize(static_cast<std::size_t>(wavBytes(samples.size())));
    char* p = out.data();
    std::memcpy(p, "RIFF", 4);
    put32(p + 4, 36 + data);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    put32(p + 16, 16);
    put16(p + 20, 1);
    put16(p + 22, 1);
    put32(p + 24, rate);
    put32(p + 28, rate * 2);
    put16(p + 32, 2);
    put16(p + 34, 16);
    std::memcpy(p + 36, "data", 4);
    put32(p + 40, data);
    char* pcmOut = p + 44;
    // Through a small block of native samples, then as bytes in little-endian order.
    constexpr std::size_t kBlock = 512;
    std::int16_t block[kBlock];
    for (std::size_t at = 0; at < samples.size(); at += kBlock) {
        const std::size_t n = std::min(kBlock, samples.size() - at);
        pcm(samples.data() + at, block, n);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(pcmOut + 2 * at, block, 2 * n);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const auto v = static_cast<std::uint16_t>(block[i]);
                pcmOut[2 * (at + i)] = static_cast<char>(v & 0xff);
                pcmOut[2 * (at + i) + 1] = static_cast<char>(v >> 8);
            }
        }
    }
}

} // namespace corvane::tools::speech
