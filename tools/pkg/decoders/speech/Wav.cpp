/*
 * Fills in a fixed 44-byte header at known offsets, then has toPcm16 write the samples straight
 * after it.
 */
#include "pkg/decoders/speech/Wav.hpp"

#include <cstring>

#include "pkg/decoders/speech/Pcm16.hpp"

namespace corvane::tools::speech {

namespace {

// The shifts put the low byte first on hosts of either byte order.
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

} // namespace

void encodeWav(std::span<const float> samples, std::uint32_t rate, std::string& out) {
    // The header's sizes are 32-bit, so 36 + 2 a sample must fit in that.
    const auto data = static_cast<std::uint32_t>(2 * samples.size());
    out.resize(static_cast<std::size_t>(wavBytes(samples.size())));
    char* p = out.data();
    std::memcpy(p, "RIFF", 4);
    // The whole file less its first 8 bytes: 8,000 samples make 16,000 data bytes, 16,036 here and
    // 16,044 in all.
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
    toPcm16(samples.data(), samples.size(), p + 44);
}

} // namespace corvane::tools::speech
