#include "pkg/decoders/speech/Wav.hpp"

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
std::int16_t pcm(float x) {
    double v = static_cast<double>(x) * 32767.0;
    if (!(v == v)) {
        v = 0;
    }
    v = v > 32767.0 ? 32767.0 : (v < -32767.0 ? -32767.0 : v);
    return static_cast<std::int16_t>(static_cast<int>(v + (v < 0 ? -0.5 : 0.5)));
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
    auto* pcmOut = reinterpret_cast<unsigned char*>(p + 44);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(pcm(samples[i]));
        pcmOut[2 * i] = static_cast<unsigned char>(v & 0xff);
        pcmOut[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
}

} // namespace corvane::tools::speech
