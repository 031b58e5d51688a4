#include "CorvaneServer/Recording/BlockLevels.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics start from _mm512_undefined_*() and warn about it in their own header;
// clang has no such warning.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

#include "EngineCore/DSP/Kernels/VectorClones.hpp"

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

// Both helpers take or return 64-byte vectors, which a real call passes differently in each clone's
// target than in the baseline one: they must be inlined into the clone, never called.
[[gnu::always_inline]] inline Floats load(const float* p) {
    Floats v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Float lanes hold at most this many values each before they are added into the double.
constexpr std::size_t chunk = lanes * 4096;

[[gnu::always_inline]] inline void fold(BlockLevels& into, Floats sum, Floats peak) {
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
                __builtin_shufflevector(aa, bb, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30) +
                __builtin_shufflevector(aa, bb, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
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

namespace {

#if defined(__x86_64__)

// x86 kernels for the audio conversion, written with intrinsics: GCC turns the vector-extension form
// of the clamp into compares and blends, and scalarises the 16-lane loop in its AVX2 clone. Each
// converts whole 32-sample groups, adds their statistics to `into` and answers how many it did; the
// rest goes through the plain loop. NaN lanes are zeroed first, so the saturating narrowing below
// never meets the converter's 0x80000000.

constexpr std::size_t group = 32;

#define CORVANE_AVX512 gnu::target("avx512f,avx512bw")
#define CORVANE_AVX2 gnu::target("avx2")

[[CORVANE_AVX512, gnu::always_inline]] inline __m512i audioLanes512(const float* in, __m512& sum,
                                                                    __m512& peak) {
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 raw = _mm512_loadu_ps(in);
    // NaN lanes are zeroed by the mask of the clamp's first step.
    __m512 v = _mm512_maskz_min_ps(_mm512_cmp_ps_mask(raw, raw, _CMP_ORD_Q), one, raw);
    v = _mm512_max_ps(_mm512_set1_ps(-1.0f), v);
    const __m512 scaled = _mm512_mul_ps(v, _mm512_set1_ps(32767.0f));
    // Half away from zero: ±0.5 with the sample's sign (one ternary-logic step), then truncation.
    const __m512 away = _mm512_castsi512_ps(_mm512_ternarylogic_epi32(
        _mm512_castps_si512(scaled), _mm512_set1_epi32(INT32_MIN), _mm512_castps_si512(_mm512_set1_ps(0.5f)),
        0xEA)); // (a & b) | c
    const __m512 square = _mm512_mul_ps(v, v);
    sum = _mm512_add_ps(sum, square);
    peak = _mm512_max_ps(peak, square);
    return _mm512_cvttps_epi32(_mm512_add_ps(scaled, away));
}

[[CORVANE_AVX512]] std::size_t convertAVX512(const float* audio, std::size_t count, std::uint8_t* out,
                                             BlockLevels& into) {
    std::size_t i = 0;
    while (i + group <= count) {
        // Two accumulators, so the additions do not wait on each other.
        __m512 sum0 = _mm512_setzero_ps(), sum1 = sum0, peak0 = sum0, peak1 = sum0;
        const std::size_t end = i + std::min(chunk, (count - i) / group * group);
        for (; i < end; i += group) {
            const __m512i low = audioLanes512(audio + i, sum0, peak0);
            const __m512i high = audioLanes512(audio + i + 16, sum1, peak1);
            // packs works within 128-bit lanes; the permutation puts the 32 samples back in order.
            const __m512i packed = _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7),
                                                            _mm512_packs_epi32(low, high));
            _mm512_storeu_si512(out + 2 * i, packed);
        }
        const __m512 sum = _mm512_add_ps(sum0, sum1);
        const __m512d wide = _mm512_add_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(sum)),
                                           _mm512_cvtps_pd(_mm256_castpd_ps(
                                               _mm512_extractf64x4_pd(_mm512_castps_pd(sum), 1))));
        into.sumSquares += _mm512_reduce_add_pd(wide);
        into.peakSquared = std::max(into.peakSquared, _mm512_reduce_max_ps(_mm512_max_ps(peak0, peak1)));
    }
    return i;
}

[[CORVANE_AVX2, gnu::always_inline]] inline __m256i audioLanes256(const float* in, __m256& sum, __m256& peak) {
    const __m256 raw = _mm256_loadu_ps(in);
    __m256 v = _mm256_and_ps(raw, _mm256_cmp_ps(raw, raw, _CMP_ORD_Q)); // NaN is silence
    v = _mm256_max_ps(_mm256_set1_ps(-1.0f), _mm256_min_ps(_mm256_set1_ps(1.0f), v));
    const __m256 scaled = _mm256_mul_ps(v, _mm256_set1_ps(32767.0f));
    const __m256 away =
        _mm256_or_ps(_mm256_and_ps(scaled, _mm256_set1_ps(-0.0f)), _mm256_set1_ps(0.5f));
    const __m256 square = _mm256_mul_ps(v, v);
    sum = _mm256_add_ps(sum, square);
    peak = _mm256_max_ps(peak, square);
    return _mm256_cvttps_epi32(_mm256_add_ps(scaled, away));
}

[[CORVANE_AVX2]] std::size_t convertAVX2(const float* audio, std::size_t count, std::uint8_t* out,
                                         BlockLevels& into) {
    std::size_t i = 0;
    while (i + group <= count) {
        // Two accumulators of each kind: more would not fit the sixteen registers beside the constants.
        __m256 sum0 = _mm256_setzero_ps(), sum1 = sum0, peak0 = sum0, peak1 = sum0;
        const std::size_t end = i + std::min(chunk, (count - i) / group * group);
        for (; i < end; i += 16) {
            const __m256i low = audioLanes256(audio + i, sum0, peak0);
            const __m256i high = audioLanes256(audio + i + 8, sum1, peak1);
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), packed);
        }
        alignas(32) float sums[8], peaks[8];
        _mm256_store_ps(sums, _mm256_add_ps(sum0, sum1));
        _mm256_store_ps(peaks, _mm256_max_ps(peak0, peak1));
        for (std::size_t l = 0; l < 8; ++l) {
            into.sumSquares += static_cast<double>(sums[l]);
            into.peakSquared = std::max(into.peakSquared, peaks[l]);
        }
    }
    return i;
}

#endif

// The portable form, where the kernels above do not run: 16-lane vectors of the baseline target.
std::size_t convertLanes(const float* audio, std::size_t count, std::uint8_t* out, BlockLevels& into) {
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
            fold(into, sum, peak);
        }
    }
    return i;
}

using AudioKernel = std::size_t (*)(const float*, std::size_t, std::uint8_t*, BlockLevels&);

std::size_t noKernel(const float*, std::size_t, std::uint8_t*, BlockLevels&) {
    return 0;
}

// A kernel, then the plain loop for the samples it leaves.
template <AudioKernel kernel>
BlockLevels convertWith(const float* audio, std::size_t count, std::uint8_t* out) {
    BlockLevels levels;
    std::size_t i = kernel(audio, count, out, levels);
    for (; i < count; ++i) {
        const float v = clamped(audio[i]);
        putSample(out + 2 * i, v);
        levels.sumSquares += static_cast<double>(v * v);
        levels.peakSquared = v * v > levels.peakSquared ? v * v : levels.peakSquared;
    }
    return levels;
}

} // namespace

std::vector<AudioConverter> audioConverters() {
    std::vector<AudioConverter> out;
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        out.push_back({"avx512", convertWith<convertAVX512>});
    if (__builtin_cpu_supports("avx2"))
        out.push_back({"avx2", convertWith<convertAVX2>});
    // Without AVX2, GCC makes branchy scalar code of the 16-lane form, slower than the plain loop.
    out.push_back({"plain", convertWith<noKernel>});
    out.push_back({"lanes", convertWith<convertLanes>});
#else
    out.push_back({"lanes", convertWith<convertLanes>});
    out.push_back({"plain", convertWith<noKernel>});
#endif
    return out;
}

BlockLevels convertAudio(const float* audio, std::size_t count, std::uint8_t* out) {
    static const auto best = audioConverters().front().convert;
    return best(audio, count, out);
}

} // namespace corvane::server
