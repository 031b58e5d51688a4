#include "pkg/decoders/speech/Pcm16.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace corvane::tools::speech {

namespace {

// What std::lround gives for x * 32,767 in double, clamped to +-32,767.
std::int16_t pcmOne(float x) {
    double v = static_cast<double>(x) * 32767.0;
    v = v > 32767.0 ? 32767.0 : v;
    v = v < -32767.0 ? -32767.0 : v;
    v = v == v ? v : 0.0;
    return static_cast<std::int16_t>(std::lround(v));
}

// Both kinds of kernel below rest on this. The float product p = x * 32,767 lies within half a unit
// in its last place of the true product, and the halves k + 0.5 below 32,768 are floats; so the true
// product and p round to the same integer unless p is exactly a half. There the product's error e
// decides, and it is exact by Fast2Sum: the product is x * 32,768 (exact) less x, whose float
// difference is p again. Clamping x to +-1 first clamps the product the same way.

#if defined(__x86_64__)

// The AVX2 kernel rounds p to the nearest integer, ties to even, and mends only the halves: far
// fewer steps than truncating and comparing the fraction, and the test for a half is one step for
// sixteen samples. The rounding mode is named, so the caller's MXCSR does not matter.
#define CORVANE_AVX2 gnu::target("avx2")

[[CORVANE_AVX2, gnu::always_inline]] inline __m256 clampedSamples(const float* in) {
    const __m256 raw = _mm256_loadu_ps(in);
    const __m256 x = _mm256_and_ps(raw, _mm256_cmp_ps(raw, raw, _CMP_ORD_Q)); // NaN is silence
    return _mm256_max_ps(_mm256_set1_ps(-1.0f), _mm256_min_ps(_mm256_set1_ps(1.0f), x));
}

[[CORVANE_AVX2, gnu::always_inline]] inline __m256 nearestOf(__m256 p) {
    return _mm256_round_ps(p, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

// All ones where p was exactly a half.
[[CORVANE_AVX2, gnu::always_inline]] inline __m256 halvesOf(__m256 p, __m256 nearest) {
    const __m256 fraction = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(p, nearest));
    return _mm256_cmp_ps(fraction, _mm256_set1_ps(0.5f), _CMP_EQ_OQ);
}

// At a half, the integer on the true product's side of it, or away from zero when e is 0.
[[CORVANE_AVX2, gnu::always_inline]] inline __m256 settleHalves(__m256 x, __m256 p, __m256 nearest,
                                                                __m256 halves) {
    const __m256 e = _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(x, _mm256_set1_ps(32768.0f)), p), x);
    const __m256 side = _mm256_blendv_ps(e, p, _mm256_cmp_ps(e, _mm256_setzero_ps(), _CMP_EQ_OQ));
    const __m256 away = _mm256_or_ps(_mm256_and_ps(side, _mm256_set1_ps(-0.0f)), _mm256_set1_ps(0.5f));
    return _mm256_blendv_ps(nearest, _mm256_add_ps(p, away), halves);
}

[[CORVANE_AVX2]] std::size_t pcmAVX2(const float* in, std::size_t count, char* out) {
    const __m256 scale = _mm256_set1_ps(32767.0f);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256 x0 = clampedSamples(in + i), x1 = clampedSamples(in + i + 8);
        const __m256 p0 = _mm256_mul_ps(x0, scale), p1 = _mm256_mul_ps(x1, scale);
        __m256 n0 = nearestOf(p0), n1 = nearestOf(p1);
        const __m256 h0 = halvesOf(p0, n0), h1 = halvesOf(p1, n1);
        const __m256 any = _mm256_or_ps(h0, h1);
        if (_mm256_testz_ps(any, any) == 0) [[unlikely]] {
            n0 = settleHalves(x0, p0, n0, h0);
            n1 = settleHalves(x1, p1, n1, h1);
        }
        // packs works within 128-bit lanes; the permutation puts the sixteen samples back in order.
        const __m256i packed = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(_mm256_cvttps_epi32(n0), _mm256_cvttps_epi32(n1)), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), packed);
    }
    return i;
}

#endif

// The portable kernel, eight at a time in the baseline target's vectors: truncation, then the
// fraction decides, with e only at a half.
using Floats = float __attribute__((vector_size(32)));
using Ints = std::int32_t __attribute__((vector_size(32)));
using Shorts = std::int16_t __attribute__((vector_size(16)));
using Words = std::uint64_t __attribute__((vector_size(32))); // for testing a mask at once
constexpr std::size_t kLanes = sizeof(Floats) / sizeof(float);

std::size_t pcmLanes(const float* in, std::size_t count, char* out) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        const Floats one = Floats{} + 1.0F;
        for (; i + kLanes <= count; i += kLanes) {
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
                rounded += ((f == 0.5F) & (e < 0.0F)) - ((f == -0.5F) & (e > 0.0F));
            }
            const Shorts narrow = __builtin_convertvector(rounded, Shorts);
            std::memcpy(out + 2 * i, &narrow, sizeof narrow);
        }
    }
    return i;
}

std::size_t noKernel(const float*, std::size_t, char*) {
    return 0;
}

using Kernel = std::size_t (*)(const float*, std::size_t, char*);

// A kernel, then the plain loop for the samples it leaves.
template <Kernel kernel> void convertWith(const float* in, std::size_t count, char* out) {
    for (std::size_t i = kernel(in, count, out); i < count; ++i) {
        const auto u = static_cast<std::uint16_t>(pcmOne(in[i]));
        out[2 * i] = static_cast<char>(u & 0xff);
        out[2 * i + 1] = static_cast<char>(u >> 8);
    }
}

} // namespace

std::vector<Pcm16Converter> pcm16Converters() {
    std::vector<Pcm16Converter> out;
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        out.push_back({"avx2", convertWith<pcmAVX2>});
#endif
    out.push_back({"lanes", convertWith<pcmLanes>});
    out.push_back({"plain", convertWith<noKernel>});
    return out;
}

void toPcm16(const float* in, std::size_t count, char* out) {
    static const auto best = pcm16Converters().front().convert;
    best(in, count, out);
}

} // namespace corvane::tools::speech
