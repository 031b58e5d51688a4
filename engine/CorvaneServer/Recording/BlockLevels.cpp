#include "CorvaneServer/Recording/BlockLevels.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "EngineCore/DSP/VectorClones.hpp"

// The 32-byte vector helpers below are internal and inlined into each clone; they never pass a vector
// across a real call, so the ABI note GCC gives for the baseline target does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace corvane::server {

namespace {

// 16 lanes: one register in the AVX-512 clone, two in the AVX2 one.
using Floats = float __attribute__((vector_size(64)));
using Ints = std::int32_t __attribute__((vector_size(64)));
using Shorts = std::int16_t __attribute__((vector_size(32)));
constexpr std::size_t lanes = 16;

Floats load(const float* p) {
    Floats v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Float lanes hold at most this many values each before they are added into the double.
constexpr std::size_t chunk = lanes * 4096;

void fold(BlockLevels& into, Floats sum, Floats peak) {
    for (std::size_t l = 0; l < lanes; ++l) {
        into.sumSquares += static_cast<double>(sum[l]);
        into.peakSquared = peak[l] > into.peakSquared ? peak[l] : into.peakSquared;
    }
}

float clamped(float v) {
    return v >= 1.0f ? 1.0f : (v > -1.0f ? v : (v <= -1.0f ? -1.0f : 0.0f));
}

void putSample(std::uint8_t* out, float v) {
    const float scaled = v * 32767.0f;
    const auto s = static_cast<std::int16_t>(scaled + (scaled < 0 ? -0.5f : 0.5f));
    out[0] = static_cast<std::uint8_t>(s);
    out[1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8);
}

} // namespace

CORVANE_VECTOR_CLONES BlockLevels iqLevels(const float* iq, std::size_t pairs) {
    BlockLevels out;
    std::size_t i = 0;
    while (i + lanes <= pairs) {
        Floats sum{}, peak{};
        const std::size_t end = i + std::min(chunk, (pairs - i) / lanes * lanes);
        for (; i < end; i += lanes) {
            const Floats a = load(iq + 2 * i), b = load(iq + 2 * i + lanes);
            const Floats aa = a * a, bb = b * b;
            const Floats s =
                __builtin_shuffle(aa, bb, Ints{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}) +
                __builtin_shuffle(aa, bb, Ints{1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31});
            sum += s;
            peak = s > peak ? s : peak;
        }
        fold(out, sum, peak);
    }
    for (; i < pairs; ++i) {
        const float s = iq[2 * i] * iq[2 * i] + iq[2 * i + 1] * iq[2 * i + 1];
        out.sumSquares += static_cast<double>(s);
        out.peakSquared = s > out.peakSquared ? s : out.peakSquared;
    }
    return out;
}

CORVANE_VECTOR_CLONES BlockLevels convertAudio(const float* audio, std::size_t count, std::uint8_t* out) {
    BlockLevels levels;
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        const Floats zero{};
        const Floats one = zero + 1.0f;
        const Ints half = reinterpret_cast<Ints>(zero + 0.5f);
        const Ints sign = reinterpret_cast<Ints>(-zero); // -0.0f: the sign bit alone
        while (i + lanes <= count) {
            Floats sum{}, peak{};
            const std::size_t end = i + std::min(chunk, (count - i) / lanes * lanes);
            for (; i < end; i += lanes) {
                Floats v = load(audio + i);
                v = v == v ? v : zero; // NaN is silence
                v = v < one ? v : one;
                v = v > -one ? v : -one;
                const Floats scaled = v * 32767.0f;
                // Half away from zero: ±0.5 with the sample's sign, then truncation.
                const Floats away = reinterpret_cast<Floats>((reinterpret_cast<Ints>(scaled) & sign) | half);
                const Shorts s =
                    __builtin_convertvector(__builtin_convertvector(scaled + away, Ints), Shorts);
                std::memcpy(out + 2 * i, &s, sizeof s);
                const Floats square = v * v;
                sum += square;
                peak = square > peak ? square : peak;
            }
            fold(levels, sum, peak);
        }
    }
    for (; i < count; ++i) {
        const float v = clamped(audio[i]);
        putSample(out + 2 * i, v);
        levels.sumSquares += static_cast<double>(v * v);
        levels.peakSquared = v * v > levels.peakSquared ? v * v : levels.peakSquared;
    }
    return levels;
}

} // namespace corvane::server
