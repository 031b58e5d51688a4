#include "EngineCore/DSP/Kernels/Kernels.hpp"

#include "EngineCore/DSP/Kernels/AlignedBuffer.hpp"
#include "EngineCore/DSP/Kernels/KernelCounts.hpp"
#include "EngineCore/DSP/Kernels/KernelsInternal.hpp"
#include "EngineCore/DSP/Kernels/PortableKernels.hpp"
#include "EngineCore/DSP/Kernels/VectorClones.hpp"
#include "EngineCore/Precondition.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <volk/volk.h>

namespace corvane::engine::Kernels {

namespace {

// Eight-lane vectors for the loops the compiler does not vectorise by itself; each clone lowers
// them to its own registers. GCC warns that such a vector passed by value would change the
// default clone's calling convention: the helpers are always inlined, so none is passed. (GCC
// warns as it emits the clones, after the last line, so the warning stays off to the end.)
#pragma GCC diagnostic ignored "-Wpsabi"

using Lanes8 = float __attribute__((vector_size(32)));
using Lanes4 = float __attribute__((vector_size(16)));
using Mask8 = int32_t __attribute__((vector_size(32)));

// Eight floats from or to any float of a buffer (unaligned).
[[gnu::always_inline]] inline Lanes8 load8(const float* p) {
    Lanes8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void store8(float* p, Lanes8 v) {
    std::memcpy(p, &v, sizeof v);
}
[[gnu::always_inline]] inline Lanes8 select8(Mask8 mask, Lanes8 yes, Lanes8 no) {
    return reinterpret_cast<Lanes8>((reinterpret_cast<Mask8>(yes) & mask) |
                                    (reinterpret_cast<Mask8>(no) & ~mask));
}

// VOLK counts are unsigned 32-bit; longer vectors go through in chunks.
constexpr int64_t kVolkChunk = int64_t{1} << 30;

template <typename Call> void inChunks(int64_t count, Call call) {
    requireKernelCount(count);
    for (int64_t start = 0; start < count; start += kVolkChunk) {
        const int64_t n = count - start < kVolkChunk ? count - start : kVolkChunk;
        call(start, static_cast<unsigned int>(n));
    }
}

lv_32fc_t* asComplex(float* p) {
    return reinterpret_cast<lv_32fc_t*>(p);
}
const lv_32fc_t* asComplex(const float* p) {
    return reinterpret_cast<const lv_32fc_t*>(p);
}

// The sum behind the mean and the mean square: `partial(&part, x, n)` sums one chunk's terms.
template <typename Partial> float sumOfChunks(const float* x, int64_t count, Partial partial) {
    float sum = 0.0f;
    inChunks(count, [&](int64_t s, unsigned n) {
        float part = 0.0f;
        partial(&part, x + s, n);
        sum += part;
    });
    return sum;
}

} // namespace

// VOLK has no u8 conversion, and the table is the system's one cu8 mapping anyway.
void convertCU8(const uint8_t* in, float* out, int64_t count) {
    PortableKernels::convertCU8(in, out, count);
}

void convertCS8(const int8_t* in, float* out, int64_t count) {
    inChunks(count, [&](int64_t s, unsigned n) { volk_8i_s32f_convert_32f(out + s, in + s, 128.0f, n); });
}

void convertCS16(const int16_t* in, float* out, int64_t count) {
    inChunks(count, [&](int64_t s, unsigned n) { volk_16i_s32f_convert_32f(out + s, in + s, 32768.0f, n); });
}

namespace {

// The 8-bit rail scan runs on the device thread for every block: branch-free, so it vectorises,
// with a clone per x86-64 level. Same results as the plain loop.
template <typename T, T lowRail, T highRail>
[[gnu::always_inline]] inline void scanRails8(const T* in, int64_t pairs, int64_t& clipped, T& lo, T& hi) {
    uint32_t count = 0;
    T l = std::numeric_limits<T>::max();
    T h = std::numeric_limits<T>::lowest();
    for (int64_t p = 0; p < pairs; ++p) {
        const T a = in[2 * p];
        const T b = in[2 * p + 1];
        count += static_cast<uint32_t>((a == lowRail) | (a == highRail) | (b == lowRail) | (b == highRail));
        const T pairLow = a < b ? a : b;
        const T pairHigh = a < b ? b : a;
        l = pairLow < l ? pairLow : l;
        h = pairHigh > h ? pairHigh : h;
    }
    clipped = count;
    lo = l;
    hi = h;
}

CORVANE_VECTOR_CLONES void scanRailsCU8(const uint8_t* in, int64_t pairs, int64_t& clipped, uint8_t& lo,
                                        uint8_t& hi) {
    scanRails8<uint8_t, 0, 255>(in, pairs, clipped, lo, hi);
}

CORVANE_VECTOR_CLONES void scanRailsCS8(const int8_t* in, int64_t pairs, int64_t& clipped, int8_t& lo,
                                        int8_t& hi) {
    scanRails8<int8_t, -128, 127>(in, pairs, clipped, lo, hi);
}

// The cf32 rail scan reads every sample the radio delivers, optionally writing the values on as
// it goes. Four pairs a step in eight lanes: a pair's two magnitudes meet in its even lane, whose
// count and peak are those of the plain loop below, which takes the tail. The peak ignores NaN
// (a comparison with it is false) whatever the order, so lanes and the loop give the same result.
template <bool copying>
[[gnu::always_inline]] inline void scanRailsF32(const float* in, float* out, int64_t pairs, int64_t& clipped,
                                                float& peak) {
    const Mask8 magnitudeBits = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff,
                                 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    const Mask8 even = {-1, 0, -1, 0, -1, 0, -1, 0};
    const Lanes8 one = {1, 1, 1, 1, 1, 1, 1, 1};
    Mask8 counts = {};
    Lanes8 peaks = {};
    int64_t p = 0;
    for (; p + 4 <= pairs; p += 4) {
        const Lanes8 v = load8(in + 2 * p);
        if constexpr (copying) {
            store8(out + 2 * p, v);
        }
        const Lanes8 a = reinterpret_cast<Lanes8>(reinterpret_cast<Mask8>(v) & magnitudeBits);
        const Lanes8 b = __builtin_shufflevector(a, a, 1, 0, 3, 2, 5, 4, 7, 6); // the pair's other value
        counts -= ((a >= one) | (b >= one)) & even;
        const Lanes8 big = select8((a < b) & even, b, select8(even, a, Lanes8{}));
        peaks = select8(peaks < big, big, peaks);
    }
    uint32_t count = 0;
    float m = 0.0f;
    for (int l = 0; l < 8; l += 2) {
        count += static_cast<uint32_t>(counts[l]);
        m = m < peaks[l] ? peaks[l] : m;
    }
    for (; p < pairs; ++p) {
        const float i = in[2 * p];
        const float q = in[2 * p + 1];
        if constexpr (copying) {
            out[2 * p] = i;
            out[2 * p + 1] = q;
        }
        const float a = std::fabs(i);
        const float b = std::fabs(q);
        count += static_cast<uint32_t>((a >= 1.0f) | (b >= 1.0f));
        const float big = a < b ? b : a;
        m = m < big ? big : m;
    }
    clipped = count;
    peak = m;
}

CORVANE_VECTOR_CLONES void scanRailsCF32(const float* in, int64_t pairs, int64_t& clipped, float& peak) {
    scanRailsF32<false>(in, nullptr, pairs, clipped, peak);
}

CORVANE_VECTOR_CLONES void copyScanRailsCF32(const float* in, float* out, int64_t pairs, int64_t& clipped,
                                             float& peak) {
    scanRailsF32<true>(in, out, pairs, clipped, peak);
}

// Chunks keep the scan's 32-bit count from wrapping.
template <typename Scan> RailCount railsInChunks(int64_t count, Scan scan) {
    requireKernelCount(count);
    const int64_t pairs = count / 2;
    RailCount total;
    for (int64_t start = 0; start < pairs; start += kVolkChunk) {
        int64_t clipped = 0;
        float peak = 0.0f;
        scan(start, std::min(kVolkChunk, pairs - start), clipped, peak);
        total.clipped += clipped;
        total.peak = std::max(total.peak, peak);
    }
    return total;
}

// atan(t) = t · P(t²) on [0, 1], a weighted least-squares fit; 1e-7 rad in float, as good as
// atan2f and several times faster because it vectorises.
constexpr float kAtan[9] = {0.9999998807907104f,   -0.33332598209381104f,  0.19985906779766083f,
                            -0.14161229133605957f, 0.10498946160078049f,   -0.07234857976436615f,
                            0.039781227707862854f, -0.014401360414922237f, 0.0024567251093685627f};

[[gnu::always_inline]] inline float fastAtan2(float y, float x) {
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    const float big = ax > ay ? ax : ay;
    const float small = ax > ay ? ay : ax;
    const float t = big > 0.0f ? small / big : 0.0f;
    const float z = t * t;
    float p = kAtan[8];
    for (int i = 7; i >= 0; --i) {
        p = p * z + kAtan[i];
    }
    float r = t * p;
    r = ay > ax ? 1.57079637f - r : r;
    r = std::signbit(x) ? 3.14159274f - r : r;
    return std::copysign(r, y);
}

// fastAtan2 in eight lanes, operation for operation, so each lane's result is the plain call's:
// the selects stand where the ternaries are (a quotient the plain call never takes is computed and
// dropped), and the signs are moved as bits.
[[gnu::always_inline]] inline Lanes8 atan2Lanes(Lanes8 y, Lanes8 x) {
    const Mask8 magnitudeBits = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff,
                                 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    const Lanes8 zero = {};
    const Mask8 xBits = reinterpret_cast<Mask8>(x);
    const Mask8 yBits = reinterpret_cast<Mask8>(y);
    const Lanes8 ax = reinterpret_cast<Lanes8>(xBits & magnitudeBits);
    const Lanes8 ay = reinterpret_cast<Lanes8>(yBits & magnitudeBits);
    const Mask8 xBigger = ax > ay;
    const Lanes8 big = select8(xBigger, ax, ay);
    const Lanes8 small = select8(xBigger, ay, ax);
    const Lanes8 t = select8(big > zero, small / big, zero);
    const Lanes8 z = t * t;
    Lanes8 p = zero + kAtan[8];
    for (int i = 7; i >= 0; --i) {
        p = p * z + kAtan[i];
    }
    Lanes8 r = t * p;
    r = select8(ay > ax, 1.57079637f - r, r);
    r = select8(xBits < Mask8{}, 3.14159274f - r, r);
    return reinterpret_cast<Lanes8>((reinterpret_cast<Mask8>(r) & magnitudeBits) | (yBits & ~magnitudeBits));
}

CORVANE_VECTOR_CLONES void atan2Pairs(const float* iq, float* out, int64_t count) {
    int64_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const Lanes8 a = load8(iq + 2 * k), b = load8(iq + 2 * k + 8);
        const Lanes8 x = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
        const Lanes8 y = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
        store8(out + k, atan2Lanes(y, x));
    }
    for (; k < count; ++k) {
        out[k] = fastAtan2(iq[2 * k + 1], iq[2 * k]);
    }
}

CORVANE_VECTOR_CLONES void magnitudePairs(const float* iq, float* out, int64_t count) {
    for (int64_t k = 0; k < count; ++k) {
        out[k] = std::sqrt(iq[2 * k] * iq[2 * k] + iq[2 * k + 1] * iq[2 * k + 1]);
    }
}

// The same sums as the portable loop, in an order the compiler keeps lane by lane.
CORVANE_VECTOR_CLONES void rotatePairsByTable(const float* iq, const float* turns, float pr, float pi,
                                              float* out, int64_t count) {
    for (int64_t k = 0; k < count; ++k) {
        const float tr = turns[2 * k] * pr - turns[2 * k + 1] * pi;
        const float ti = turns[2 * k] * pi + turns[2 * k + 1] * pr;
        const float xr = iq[2 * k], xi = iq[2 * k + 1];
        out[2 * k] = xr * tr - xi * ti;
        out[2 * k + 1] = xr * ti + xi * tr;
    }
}

CORVANE_VECTOR_CLONES void atan2Split(const float* y, const float* x, float* out, int64_t count) {
    int64_t k = 0;
    for (; k + 8 <= count; k += 8) {
        store8(out + k, atan2Lanes(load8(y + k), load8(x + k)));
    }
    for (; k < count; ++k) {
        out[k] = fastAtan2(y[k], x[k]);
    }
}

} // namespace

RailCount countAtRailsCU8(const uint8_t* in, int64_t count) {
    return countIntegerRails(in, count, 127.5f, 127.5f, scanRailsCU8);
}

RailCount countAtRailsCS8(const int8_t* in, int64_t count) {
    return countIntegerRails(in, count, 0.0f, 128.0f, scanRailsCS8);
}

RailCount countAtRailsCS16(const int16_t* in, int64_t count) {
    return PortableKernels::countAtRailsCS16(in, count);
}
RailCount countAtRailsCF32(const float* in, int64_t count) {
    return railsInChunks(count, [&](int64_t start, int64_t pairs, int64_t& clipped, float& peak) {
        scanRailsCF32(in + 2 * start, pairs, clipped, peak);
    });
}

RailCount copyCountingRailsCF32(const float* in, float* out, int64_t count) {
    const RailCount rails = railsInChunks(count, [&](int64_t start, int64_t pairs, int64_t& clipped, float& peak) {
        copyScanRailsCF32(in + 2 * start, out + 2 * start, pairs, clipped, peak);
    });
    if (count % 2 != 0) {
        out[count - 1] = in[count - 1]; // the odd trailing value is copied, not counted
    }
    return rails;
}

void clear(float* x, int64_t count) {
    PortableKernels::clear(x, count);
}
void copy(const float* source, float* destination, int64_t count) {
    PortableKernels::copy(source, destination, count);
}

void add(const float* a, const float* b, float* out, int64_t count) {
    inChunks(count, [&](int64_t s, unsigned n) { volk_32f_x2_add_32f(out + s, a + s, b + s, n); });
}

void multiply(const float* a, const float* b, float* out, int64_t count) {
    inChunks(count, [&](int64_t s, unsigned n) { volk_32f_x2_multiply_32f(out + s, a + s, b + s, n); });
}

void scaleAdd(const float* x, float scale, float offset, float* out, int64_t count) {
    PortableKernels::scaleAdd(x, scale, offset, out, count);
}

void clip(const float* x, float lo, float hi, float* out, int64_t count) {
    PortableKernels::clip(x, lo, hi, out, count);
}

void maxInPlace(float* a, const float* b, int64_t count) {
    inChunks(count, [&](int64_t s, unsigned n) { volk_32f_x2_max_32f(a + s, a + s, b + s, n); });
}

// VOLK 2.5's SSE accumulator, the unaligned one too, reads its input with 16-byte aligned loads; it
// is VOLK's pick on x86-64 without AVX, and volk_profile may choose it on any machine. The floats
// before the first 16-byte boundary are summed here, so that VOLK starts on one.
float mean(const float* x, int64_t count) {
    requireKernelCount(count);
    if (count == 0) {
        return 0.0f;
    }
    const auto past = static_cast<int64_t>(reinterpret_cast<uintptr_t>(x) % 16 / sizeof(float));
    const int64_t head = std::min(count, (4 - past) % 4);
    float sum = 0.0f;
    for (int64_t i = 0; i < head; ++i) {
        sum += x[i];
    }
    sum += sumOfChunks(x + head, count - head, [](float* part, const float* v, unsigned n) {
        volk_32f_accumulator_s32f(part, v, n);
    });
    return sum / static_cast<float>(count);
}

float meanSquare(const float* x, int64_t count) {
    requireKernelCount(count);
    if (count == 0) {
        return 0.0f;
    }
    const float sum = sumOfChunks(
        x, count, [](float* part, const float* v, unsigned n) { volk_32f_x2_dot_prod_32f(part, v, v, n); });
    return sum / static_cast<float>(count);
}

float maxMagnitude(const float* x, int64_t count) {
    return PortableKernels::maxMagnitude(x, count);
}
float max(const float* x, int64_t count) {
    return PortableKernels::max(x, count);
}
float min(const float* x, int64_t count) {
    return PortableKernels::min(x, count);
}

void deinterleave(const float* in, float* re, float* im, int64_t count) {
    inChunks(count, [&](int64_t s, unsigned n) {
        volk_32fc_deinterleave_32f_x2(re + s, im + s, asComplex(in + 2 * s), n);
    });
}

void interleave(const float* re, const float* im, float* out, int64_t count) {
    inChunks(count, [&](int64_t s, unsigned n) {
        volk_32f_x2_interleave_32fc(asComplex(out + 2 * s), re + s, im + s, n);
    });
}

void magnitude(const float* re, const float* im, float* out, int64_t count) {
    PortableKernels::magnitude(re, im, out, count);
}

void magnitudeSquared(const float* re, const float* im, float* out, int64_t count) {
    PortableKernels::magnitudeSquared(re, im, out, count);
}

void complexMultiply(const float* aRe, const float* aIm, const float* bRe, const float* bIm, float* outRe,
                     float* outIm, int64_t count, bool conjugateB) {
    PortableKernels::complexMultiply(aRe, aIm, bRe, bIm, outRe, outIm, count, conjugateB);
}

void atan2(const float* y, const float* x, float* out, int64_t count) {
    requireKernelCount32(count);
    atan2Split(y, x, out, count);
}
namespace {

CORVANE_VECTOR_CLONES bool anySignBit(const float* x, int64_t count) {
    uint32_t bits = 0;
    for (int64_t k = 0; k < count; ++k) {
        bits |= std::bit_cast<uint32_t>(x[k]);
    }
    return (bits >> 31) != 0;
}

} // namespace

// VOLK 2.5's sine kernels below AVX-512 give the wrong sign for negative phases in (−2π, −π),
// (−4π, −3π), …. Phases without a sign bit (the NCO's [0, 2π)) go to VOLK as they are, the output
// that is the phase buffer, if one is, written last. Others are copied a chunk at a time, and the
// sine is taken of |phase| and then given the phase's sign.
void sincos(const float* phase, float* sinOut, float* cosOut, int64_t count) {
    requireKernelCount32(count);
    if (count == 0) {
        return;
    }
    if (!anySignBit(phase, count)) {
        const auto n = static_cast<unsigned>(count);
        if (sinOut == phase) {
            volk_32f_cos_32f(cosOut, phase, n);
            volk_32f_sin_32f(sinOut, phase, n);
        } else {
            volk_32f_sin_32f(sinOut, phase, n);
            volk_32f_cos_32f(cosOut, phase, n);
        }
        return;
    }
    constexpr int64_t kChunk = 512;
    alignas(64) float phases[kChunk];
    alignas(64) float magnitudes[kChunk];
    for (int64_t s = 0; s < count; s += kChunk) {
        const int64_t m = std::min(kChunk, count - s);
        for (int64_t i = 0; i < m; ++i) {
            phases[i] = phase[s + i];
            magnitudes[i] = std::fabs(phases[i]);
        }
        volk_32f_cos_32f(cosOut + s, phases, static_cast<unsigned>(m));
        volk_32f_sin_32f(sinOut + s, magnitudes, static_cast<unsigned>(m));
        for (int64_t i = 0; i < m; ++i) {
            sinOut[s + i] = std::signbit(phases[i]) ? -sinOut[s + i] : sinOut[s + i];
        }
    }
}

void hannWindow(float* window, int64_t count) {
    PortableKernels::hannWindow(window, count);
}

void powerToDB(const float* power, float* out, int64_t count, float floorDB) {
    requireKernelCount(count);
    const double thresholdD = std::pow(10.0, static_cast<double>(floorDB) / 10.0);
    const float threshold = static_cast<float>(thresholdD);
    // VOLK's log2 is only good on normal, finite values; other floors take the plain loop.
    if (!(threshold >= FLT_MIN) || !(threshold <= FLT_MAX)) {
        PortableKernels::powerToDB(power, out, count, floorDB);
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        out[i] = power[i] < threshold ? threshold : power[i];
    }
    const float dBPerOctave = static_cast<float>(10.0 * std::log10(2.0));
    inChunks(count, [&](int64_t s, unsigned n) { volk_32f_log2_32f(out + s, out + s, n); });
    for (int64_t i = 0; i < count; ++i) {
        out[i] *= dBPerOctave;
    }
}

void dbToPower(const float* db, float* out, int64_t count) {
    PortableKernels::dbToPower(db, out, count);
}

void firDecimate(const float* re, const float* im, const float* taps, int64_t tapCount, int64_t decimation,
                 float* outRe, float* outIm, int64_t outputCount) {
    firDecimateReal(re, taps, tapCount, decimation, outRe, outputCount);
    firDecimateReal(im, taps, tapCount, decimation, outIm, outputCount);
}

void firDecimateReal(const float* x, const float* taps, int64_t tapCount, int64_t decimation, float* out,
                     int64_t outputCount) {
    precondition(tapCount > 0 && tapCount <= std::numeric_limits<int32_t>::max() && decimation > 0,
                 "firDecimate needs taps and a positive decimation");
    const auto n = static_cast<unsigned>(tapCount);
    for (int64_t i = 0; i < outputCount; ++i) {
        volk_32f_x2_dot_prod_32f(out + i, x + i * decimation, taps, n);
    }
}

void onePoleLowPass(const float* x, float* out, int64_t count, float coefficient, float& state) {
    PortableKernels::onePoleLowPass(x, out, count, coefficient, state);
}

float onePoleCoefficient(double cutoffHz, double rate) {
    return PortableKernels::onePoleCoefficient(cutoffHz, rate);
}

// VOLK 2.5's AVX2/FMA complex-by-real dot product, the unaligned one too, reads the taps with
// 32-byte aligned loads, and it is VOLK's pick on every AVX2 machine: taps that do not start on a
// 32-byte boundary are copied to ones that do, once per call.
void firDecimateInterleaved(const float* iq, const float* taps, int64_t tapCount, int64_t decimation,
                            float* outIQ, int64_t outputCount) {
    precondition(tapCount > 0 && tapCount <= std::numeric_limits<int32_t>::max() && decimation > 0,
                 "firDecimate needs taps and a positive decimation");
    constexpr int64_t kLocalTaps = 512;
    alignas(32) float local[kLocalTaps];
    AlignedBuffer<float> heap;
    if (reinterpret_cast<uintptr_t>(taps) % 32 != 0 && outputCount > 0) {
        float* aligned = local;
        if (tapCount > kLocalTaps) {
            heap = AlignedBuffer<float>(tapCount);
            aligned = heap.data();
        }
        std::copy(taps, taps + tapCount, aligned);
        taps = aligned;
    }
    const auto n = static_cast<unsigned>(tapCount);
    for (int64_t i = 0; i < outputCount; ++i) {
        volk_32fc_32f_dot_prod_32fc(asComplex(outIQ + 2 * i), asComplex(iq + 2 * i * decimation), taps, n);
    }
}

namespace {

// `outputs` windows `stride` floats apart against one pass over the taps: each tap vector is loaded
// once for all of them, and each window keeps two chains of sums (so four windows keep eight in
// flight in sixteen registers), so neither the loads nor one chain of additions sets the pace. The
// lanes alternate I and Q; they are summed as a tree.
template <int outputs>
[[gnu::always_inline]] inline void pairedWindows(const float* window, int64_t stride, const float* taps,
                                                 int64_t pairedCount, float* out) {
    Lanes8 sums[outputs][2] = {};
    int64_t k = 0;
    for (; k + 32 <= pairedCount; k += 32) {
        const Lanes8 t0 = load8(taps + k), t1 = load8(taps + k + 8), t2 = load8(taps + k + 16),
                     t3 = load8(taps + k + 24);
        for (int o = 0; o < outputs; ++o) {
            const float* w = window + o * stride + k;
            sums[o][0] += t0 * load8(w);
            sums[o][1] += t1 * load8(w + 8);
            sums[o][0] += t2 * load8(w + 16);
            sums[o][1] += t3 * load8(w + 24);
        }
    }
    // pairedCount is a multiple of 8: up to three vectors are left, taken with fixed chains so that
    // the sums stay in registers.
    const int64_t left = (pairedCount - k) / 8;
    if (left >= 1) {
        const Lanes8 t0 = load8(taps + k);
        for (int o = 0; o < outputs; ++o) {
            sums[o][0] += t0 * load8(window + o * stride + k);
        }
    }
    if (left >= 2) {
        const Lanes8 t1 = load8(taps + k + 8);
        for (int o = 0; o < outputs; ++o) {
            sums[o][1] += t1 * load8(window + o * stride + k + 8);
        }
    }
    if (left >= 3) {
        const Lanes8 t2 = load8(taps + k + 16);
        for (int o = 0; o < outputs; ++o) {
            sums[o][0] += t2 * load8(window + o * stride + k + 16);
        }
    }
    for (int o = 0; o < outputs; ++o) {
        const Lanes8 s = sums[o][0] + sums[o][1];
        const Lanes4 q =
            __builtin_shufflevector(s, s, 0, 1, 2, 3) + __builtin_shufflevector(s, s, 4, 5, 6, 7);
        out[2 * o] = q[0] + q[2];
        out[2 * o + 1] = q[1] + q[3];
    }
}

} // namespace

// Four outputs at a time share the tap loads; the compiler keeps the lanes in vector registers,
// and each x86-64 level gets its own clone. No contraction to FMA, and the same tree of sums on
// every clone, so the result is the same on every machine.
CORVANE_VECTOR_CLONES_AVX512F
void firDecimatePaired(const float* iq, const float* pairedTaps, int64_t pairedCount, int64_t decimation,
                       float* outIQ, int64_t outputCount) {
    requirePairedTaps(pairedCount, decimation);
    const int64_t stride = 2 * decimation;
    int64_t i = 0;
    for (; i + 4 <= outputCount; i += 4) {
        pairedWindows<4>(iq + i * stride, stride, pairedTaps, pairedCount, outIQ + 2 * i);
    }
    for (; i + 2 <= outputCount; i += 2) {
        pairedWindows<2>(iq + i * stride, stride, pairedTaps, pairedCount, outIQ + 2 * i);
    }
    if (i < outputCount) {
        pairedWindows<1>(iq + i * stride, stride, pairedTaps, pairedCount, outIQ + 2 * i);
    }
}

void rotateInterleaved(const float* iq, float* outIQ, int64_t count, std::complex<float>& phasor,
                       std::complex<float> step) {
    inChunks(count, [&](int64_t s, unsigned n) {
        volk_32fc_s32fc_x2_rotator_32fc(asComplex(outIQ + 2 * s), asComplex(iq + 2 * s), step, &phasor, n);
    });
}

void rotateByTable(const float* iq, const float* turnsIQ, std::complex<float> phasor, float* outIQ,
                   int64_t count) {
    requireKernelCount(count);
    rotatePairsByTable(iq, turnsIQ, phasor.real(), phasor.imag(), outIQ, count);
}

void multiplyConjugateInterleaved(const float* a, const float* b, float* outIQ, int64_t count) {
    inChunks(count, [&](int64_t s, unsigned n) {
        volk_32fc_x2_multiply_conjugate_32fc(asComplex(outIQ + 2 * s), asComplex(a + 2 * s),
                                             asComplex(b + 2 * s), n);
    });
}

void atan2Interleaved(const float* iq, float* out, int64_t count) {
    requireKernelCount32(count);
    atan2Pairs(iq, out, count);
}

// VOLK's ORC magnitude (never its own pick, but volk_profile may write it into the preferences)
// aligns the output and then loads the samples with 16-byte aligned loads, which only works when
// every sample starts on an 8-byte boundary: samples that do not take a loop of our own.
void magnitudeInterleaved(const float* iq, float* out, int64_t count) {
    if (reinterpret_cast<uintptr_t>(iq) % (2 * sizeof(float)) != 0) {
        requireKernelCount(count);
        magnitudePairs(iq, out, count);
        return;
    }
    inChunks(count,
             [&](int64_t s, unsigned n) { volk_32fc_magnitude_32f(out + s, asComplex(iq + 2 * s), n); });
}

} // namespace corvane::engine::Kernels
