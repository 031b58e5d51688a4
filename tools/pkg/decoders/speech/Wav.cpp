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

// What std::lround gives for x * 32,767 in double, clamped to +-32,767.
std::int16_t pcmOne(float x) {
    double v = static_cast<double>(x) * 32767.0;
    v = v > 32767.0 ? 32767.0 : v;
    v = v < -32767.0 ? -32767.0 : v;
    v = v == v ? v : 0.0;
    return static_cast<std::int16_t>(std::lround(v));
}

// The same worked in float, eight at a time. The float product p is within half a unit in its last
// place of the true product, and its fraction f is a whole number of those units; so unless |f| is
// exactly a half, p rounds to the same integer as the true product. At a half the product's error e
// decides: it is exact by Fast2Sum, the product being x * 32,768 (exact) less x, whose float
// difference is p again. Clamping x to +-1 first clamps the product the same way.
using Floats = float __attribute__((vector_size(32)));
using Ints = std::int32_t __attribute__((vector_size(32)));
using Shorts = std::int16_t __attribute__((vector_size(16)));
using Words = std::uint64_t __attribute__((vector_size(32))); // for testing a mask at once
constexpr std::size_t kLanes = sizeof(Floats) / sizeof(float);

__attribute__((target_clones("avx2", "default"))) void pcm(const float* in, char* out, std::size_t n) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        const Floats one = Floats{} + 1.0F;
        for (; i + kLanes <= n; i += kLanes) {
            Floats x;
            std::memcpy(&x, in + i, sizeof x);
            x = x == x ? x : Floats{};
            x = x > one ? one : x;
            x = x < -one ? -one : x;
            const Floats p = x * 32767.0F;
            const Ints t = __builtin_convertvector(p, Ints);
            const Floats f = p - __builtin_convertvector(t, Floats);
            // The masks are -1 where set.
            const Ints v = t - (f >= 0.5F) + (f <= -0.5F);
            const Words halves = reinterpret_cast<Words>((f == 0.5F) | (f == -0.5F));
            Ints rounded = v;
            if ((halves[0] | halves[1] | halves[2] | halves[3]) != 0) [[unlikely]] {
                const Floats scaled = x * 32768.0F;
                const Floats e = (scaled - p) - x;
                // The masks are -1 where set.
                rounded += ((f == 0.5F) & (e < 0.0F)) - ((f == -0.5F) & (e > 0.0F));
            }
            const Shorts narrow = __builtin_convertvector(rounded, Shorts);
            std::memcpy(out + 2 * i, &narrow, sizeof narrow);
        }
    }
    for (; i < n; ++i) {
        const auto u = static_cast<std::uint16_t>(pcmOne(in[i]));
        out[2 * i] = static_cast<char>(u & 0xff);
        out[2 * i + 1] = static_cast<char>(u >> 8);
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
    pcm(samples.data(), p + 44, samples.size());
}

} // namespace corvane::tools::speech
