/*
 * Converts raw samples to float, counts samples at the rails, and does the arithmetic, filtering
 * and rotation on float arrays, one element at a time. Nothing is kept between calls:
 * onePoleLowPass and rotateInterleaved take their running value by reference, so consecutive
 * blocks must be passed in stream order. The FIR kernels hold no history and read forward from
 * each window's start, so the caller supplies the overlap. The converters and rail counters count
 * single components, while the interleaved rotate, multiply, atan2 and magnitude kernels count I/Q
 * pairs.
 */
#include "EngineCore/DSP/Kernels/PortableKernels.hpp"

#include "EngineCore/DSP/Kernels/KernelCounts.hpp"
#include "EngineCore/DSP/Kernels/KernelsInternal.hpp"
#include "EngineCore/Precondition.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace corvane::engine::PortableKernels {

namespace {

// The plain scan for the shared rail frame; `atRail` tests one component.
template <typename T, typename AtRail> auto plainRailScan(AtRail atRail) {
    // The predicate is captured by value because the returned scan outlives this function's
    // parameter. lo and hi start inverted so the first pair replaces both; the frame returns early
    // on zero pairs, so they never leave here unset.
    return [atRail](const T* in, int64_t pairs, int64_t& clipped, T& lo, T& hi) {
        clipped = 0;
        lo = std::numeric_limits<T>::max();
        hi = std::numeric_limits<T>::lowest();
        for (int64_t p = 0; p < pairs; ++p) {
            const T i = in[2 * p];
            const T q = in[2 * p + 1];
            // A pair counts once however many of its components are at a rail: the cu8 pair (0,
            // 255) adds 1, not 2.
            clipped += (atRail(i) || atRail(q)) ? 1 : 0;
            lo = std::min(lo, std::min(i, q));
            hi = std::max(hi, std::max(i, q));
        }
    };
}

// The mean and the mean square: `term` maps one value to what is summed.
template <typename Term> float meanOf(const float* x, int64_t count, Term term) {
    requireKernelCount(count);
    // An empty input reads as 0 instead of the NaN that 0/0 would give.
    if (count < 1) {
        return 0.0f;
    }
    float sum = 0.0f;
    for (int64_t i = 0; i < count; ++i) {
        sum += term(x[i]);
    }
    return sum / static_cast<float>(count);
}

} // namespace

void convertCU8(const uint8_t* in, float* out, int64_t count) {
    requireKernelCount(count);
    for (int64_t i = 0; i < count; ++i) {
        out[i] = kCU8ToFloat[in[i]];
    }
}

void convertCS8(const int8_t* in, float* out, int64_t count) {
    requireKernelCount(count);
    for (int64_t i = 0; i < count; ++i) {
        // The factor is a power of two, so the result is exact: −128 becomes −1.0 and 127 becomes
        // 0.9921875.
        out[i] = static_cast<float>(in[i]) * (1.0f / 128.0f);
    }
}

void convertCS16(const int16_t* in, float* out, int64_t count) {
    requireKernelCount(count);
    for (int64_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
    }
}

// Centre 127.5 puts both rails at the same distance, so 0 and 255 each give a peak of 1.0. Bytes
// 100 and 200 lie 27.5 below and 72.5 above it, giving 72.5 / 127.5, about 0.569.
RailCount countAtRailsCU8(const uint8_t* in, int64_t count) {
    return countIntegerRails(in, count, 127.5f, 127.5f,
                             plainRailScan<uint8_t>([](uint8_t v) { return v == 0 || v == 255; }));
}

RailCount countAtRailsCS8(const int8_t* in, int64_t count) {
    // Centre 0: the peak is max(hi, −lo) / 128, so −128 reads 1.0.
    return countIntegerRails(in, count, 0.0f, 128.0f,
                             plainRailScan<int8_t>([](int8_t v) { return v == -128 || v == 127; }));
}

// The positive rail 32767 counts as clipped although its peak, 32767 / 32768, stays just under
// 1.0.
RailCount countAtRailsCS16(const int16_t* in, int64_t count) {
    return countIntegerRails(in, count, 0.0f, 32768.0f,
                             plainRailScan<int16_t>([](int16_t v) { return v == -32768 || v == 32767; }));
}

// Float input has no largest code, so a rail hit is a component of magnitude 1.0 or more, and the
// peak can exceed 1.0. Components are tested separately: (0.8, 0.8) is no hit though its vector
// length is about 1.13.
RailCount countAtRailsCF32(const float* in, int64_t count) {
    requireKernelCount(count);
    const int64_t pairs = count / 2;
    int64_t clipped = 0;
    float peak = 0.0f;
    for (int64_t p = 0; p < pairs; ++p) {
        const float i = std::fabs(in[2 * p]);
        const float q = std::fabs(in[2 * p + 1]);
        clipped += (i >= 1.0f || q >= 1.0f) ? 1 : 0;
        peak = std::max(peak, std::max(i, q));
    }
    return {clipped, peak};
}

// std::copy requires that out does not begin inside the input range. With an odd count the last
// value is copied but not scanned: a count of 5 copies five floats and examines two pairs.
RailCount copyCountingRailsCF32(const float* in, float* out, int64_t count) {
    requireKernelCount(count);
    std::copy(in, in + count, out);
    return countAtRailsCF32(in, count);
}

void clear(float* x, int64_t count) {
    requireKernelCount(count);
    std::fill(x, x + count, 0.0f);
}

void copy(const float* source, float* destination, int64_t count) {
    requireKernelCount(count);
    // memmove allows the ranges to overlap. The guard keeps pointers away from it when there is
    // nothing to copy.
    if (count > 0 && source != destination) {
        std::memmove(destination, source, static_cast<std::size_t>(count) * sizeof(float));
    }
}

void add(const float* a, const float* b, float* out, int64_t count) {
    requireKernelCount(count);
    for (int64_t i = 0; i < count; ++i) {
        out[i] = a[i] + b[i];
    }
}

void multiply(const float* a, const float* b, float* out, int64_t count) {
    requireKernelCount(count);
    for (int64_t i = 0; i < count; ++i) {
        out[i] = a[i] * b[i];
    }
}

void scaleAdd(const float* x, float scale, float offset, float* out, int64_t count) {
    requireKernelCount(count);
    for (int64_t i = 0; i < count; ++i) {
        out[i] = x[i] * scale + offset;
    }
}

void clip(const float* x, float lo, float hi, float* out, int64_t count) {
    requireKernelCount(count);
    for (int64_t i = 0; i < count; ++i) {
        // Both comparisons are false for NaN, so NaN passes through. The upper limit is applied
        // last and wins if lo exceeds hi.
        const float v = x[i] < lo ? lo : x[i];
        out[i] = v > hi ? hi : v;
    }
}

void maxInPlace(float* a, const float* b, int64_t count) {
    requireKernelCount(count);
    for (int64_t i = 0; i < count; ++i) {
        // When either value is NaN the comparison is false and a[i] stays as it was.
        a[i] = a[i] < b[i] ? b[i] : a[i];
    }
}

float mean(const float* x, int64_t count) {
    return meanOf(x, count, [](float v) { return v; });
}

float meanSquare(const float* x, int64_t count) {
    return meanOf(x, count, [](float v) { return v * v; });
}

float maxMagnitude(const float* x, int64_t count) {
    requireKernelCount(count);
    float best = 0.0f;
    for (int64_t i = 0; i < count; ++i) {
        best = std::max(best, std::fabs(x[i]));
    }
    return best;
}

float max(const float* x, int64_t count) {
    requireKernelCount(count);
    // The starting value is also the answer for empty input: −infinity here, +infinity in min. NaN
    // entries lose the comparison and are skipped.
    float best = -std::numeric_limits<float>::infinity();
    for (int64_t i = 0; i < count; ++i) {
        best = std::max(best, x[i]);
    }
    return best;
}

float min(const float* x, int64_t count) {
    requireKernelCount(count);
    float best = std::numeric_limits<float>::infinity();
    for (int64_t i = 0; i < count; ++i) {
        best = std::min(best, x[i]);
    }
    return best;
}

void deinterleave(const float* in, float* re, float* im, int64_t count) {
    requireKernelCount(count);
    for (int64_t i = 0; i < count; ++i) {
        // The write index i never passes the read index 2i, so in this loop either re or im may
        // start at in.
        const float r = in[2 * i];
        const float q = in[2 * i + 1];
        re[i] = r;
        im[i] = q;
    }
}

void interleave(const float* re, const float* im, float* out, int64_t count) {
    requireKernelCount(count);
    for (int64_t i = 0; i < count; ++i) {
        // Writes run ahead of reads here, so out must not start at re or im: the first step would
        // already overwrite element 1 before it is read.
        const float r = re[i];
        const float q = im[i];
        out[2 * i] = r;
        out[2 * i + 1] = q;
    }
}

void magnitude(const float* re, const float* im, float* out, int64_t count) {
    requireKernelCount(count);
    for (int64_t i = 0; i < count; ++i) {
        out[i] = std::sqrt(re[i] * re[i] + im[i] * im[i]);
    }
}

void magnitudeSquared(const float* re, const float* im, float* out, int64_t count) {
    requireKernelCount(count);
    for (int64_t i = 0; i < count; ++i) {
        out[i] = re[i] * re[i] + im[i] * im[i];
    }
}

void complexMultiply(const float* aRe, const float* aIm, const float* bRe, const float* bIm, float* outRe,
                     float* outIm, int64_t count, bool conjugateB) {
    requireKernelCount(count);
    const float sign = conjugateB ? -1.0f : 1.0f;
    for (int64_t i = 0; i < count; ++i) {
        // Conjugation is folded into the sign of bi, so one formula serves both cases: (1+2i)
        // times the conjugate of (3+4i) uses bi = −4 and gives 11+2i. Loading all four values
        // first lets the outputs reuse the input arrays.
        const float ar = aRe[i], ai = aIm[i], br = bRe[i], bi = sign * bIm[i];
        outRe[i] = ar * br - ai * bi;
        outIm[i] = ar * bi + ai * br;
    }
}

void atan2(const float* y, const float* x, float* out, int64_t count) {
    requireKernelCount32(count);
    for (int64_t i = 0; i < count; ++i) {
        out[i] = std::atan2(y[i], x[i]);
    }
}

void sincos(const float* phase, float* sinOut, float* cosOut, int64_t count) {
    requireKernelCount32(count);
    for (int64_t i = 0; i < count; ++i) {
        // The copy lets sinOut or cosOut be the phase array itself.
        const float p = phase[i];
        sinOut[i] = std::sin(p);
        cosOut[i] = std::cos(p);
    }
}

void hannWindow(float* window, int64_t count) {
    requireKernelCount(count);
    for (int64_t n = 0; n < count; ++n) {
        // Dividing by count, not count − 1, gives the periodic window: a count of 4 yields 0, 0.5,
        // 1, 0.5, with no closing zero.
        const double angle = 2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(count);
        window[n] = static_cast<float>(0.5 * (1.0 - std::cos(angle)));
    }
}

void powerToDB(const float* power, float* out, int64_t count, float floorDB) {
    requireKernelCount(count);
    // The floor is applied to the power before the logarithm, so zero power gives about floorDB
    // instead of −infinity. With floorDB −100 the threshold is 1e-10, and a power of 0.01 still
    // reads −20.
    const float threshold = static_cast<float>(std::pow(10.0, static_cast<double>(floorDB) / 10.0));
    for (int64_t i = 0; i < count; ++i) {
        const float v = power[i] < threshold ? threshold : power[i];
        out[i] = 10.0f * std::log10(v);
    }
}

void dbToPower(const float* db, float* out, int64_t count) {
    requireKernelCount(count);
    for (int64_t i = 0; i < count; ++i) {
        out[i] = std::pow(10.0f, db[i] / 10.0f);
    }
}

void firDecimate(const float* re, const float* im, const float* taps, int64_t tapCount, int64_t decimation,
                 float* outRe, float* outIm, int64_t outputCount) {
    // The first call finishes before im is read, so outRe must not overlap im. The tap and
    // decimation checks happen inside firDecimateReal.
    firDecimateReal(re, taps, tapCount, decimation, outRe, outputCount);
    firDecimateReal(im, taps, tapCount, decimation, outIm, outputCount);
}

void firDecimateReal(const float* x, const float* taps, int64_t tapCount, int64_t decimation, float* out,
                     int64_t outputCount) {
    precondition(tapCount > 0 && decimation > 0, "firDecimate needs taps and a positive decimation");
    for (int64_t i = 0; i < outputCount; ++i) {
        // Taps run forward over the window without reversal, so an asymmetric filter must be
        // stored in that order. The input must hold (outputCount − 1) · decimation + tapCount
        // values: 3 outputs at decimation 4 with 8 taps read 16.
        const float* window = x + i * decimation;
        float sum = 0.0f;
        for (int64_t j = 0; j < tapCount; ++j) {
            sum += taps[j] * window[j];
        }
        out[i] = sum;
    }
}

void onePoleLowPass(const float* x, float* out, int64_t count, float coefficient, float& state) {
    requireKernelCount(count);
    float y = state;
    for (int64_t i = 0; i < count; ++i) {
        // Each step closes the fraction `coefficient` of the gap to the input: from state 0 with
        // coefficient 0.25, inputs 1, 1 give 0.25, 0.4375. A coefficient of 1 follows the input.
        y = y + coefficient * (x[i] - y);
        out[i] = y;
    }
    state = y;
}

float onePoleCoefficient(double cutoffHz, double rate) {
    // The negated tests also catch NaN. The returned 1.0 makes onePoleLowPass pass its input
    // through.
    if (!(cutoffHz > 0.0) || !(rate > 0.0)) {
        return 1.0f;
    }
    // For positive arguments the result lies between 0 and 1, so the filter cannot overshoot; 1000
    // Hz at a rate of 48000 gives about 0.123.
    return static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * cutoffHz / rate));
}

void firDecimateInterleaved(const float* iq, const float* taps, int64_t tapCount, int64_t decimation,
                            float* outIQ, int64_t outputCount) {
    precondition(tapCount > 0 && decimation > 0, "firDecimate needs taps and a positive decimation");
    for (int64_t i = 0; i < outputCount; ++i) {
        // Decimation and tapCount are in I/Q pairs, hence the factor 2 on the float pointer.
        const float* window = iq + 2 * i * decimation;
        float sumRe = 0.0f;
        float sumIm = 0.0f;
        for (int64_t j = 0; j < tapCount; ++j) {
            sumRe += taps[j] * window[2 * j];
            sumIm += taps[j] * window[2 * j + 1];
        }
        outIQ[2 * i] = sumRe;
        outIQ[2 * i + 1] = sumIm;
    }
}

void firDecimatePaired(const float* iq, const float* pairedTaps, int64_t pairedCount, int64_t decimation,
                       float* outIQ, int64_t outputCount) {
    requirePairedTaps(pairedCount, decimation);
    for (int64_t i = 0; i < outputCount; ++i) {
        const float* window = iq + 2 * i * decimation;
        float sumRe = 0.0f;
        float sumIm = 0.0f;
        for (int64_t k = 0; k < pairedCount; k += 2) {
            sumRe += pairedTaps[k] * window[k];
            sumIm += pairedTaps[k + 1] * window[k + 1];
        }
        outIQ[2 * i] = sumRe;
        outIQ[2 * i + 1] = sumIm;
    }
}

void rotateInterleaved(const float* iq, float* outIQ, int64_t count, std::complex<float>& phasor,
                       std::complex<float> step) {
    requireKernelCount(count);
    float pr = phasor.real(), pi = phasor.imag();
    const float sr = step.real(), si = step.imag();
    for (int64_t k = 0; k < count; ++k) {
        const float xr = iq[2 * k], xi = iq[2 * k + 1];
        outIQ[2 * k] = xr * pr - xi * pi;
        outIQ[2 * k + 1] = xr * pi + xi * pr;
        // The new real part waits in nr because the next line needs the old pr. The phasor turns
        // after use, so the first sample gets the entry value: from 1 with step i, four samples
        // turn by 1, i, −1, −i. A step whose length is not 1 scales the output progressively.
        const float nr = pr * sr - pi * si;
        pi = pr * si + pi * sr;
        pr = nr;
    }
    phasor = {pr, pi};
}

void rotateByTable(const float* iq, const float* turnsIQ, std::complex<float> phasor, float* outIQ,
                   int64_t count) {
    requireKernelCount(count);
    const float pr = phasor.real(), pi = phasor.imag();
    for (int64_t k = 0; k < count; ++k) {
        // The phasor turns the table entry first, then the result turns the sample. The phasor is
        // passed by value, so the caller advances it between blocks.
        const float tr = turnsIQ[2 * k] * pr - turnsIQ[2 * k + 1] * pi;
        const float ti = turnsIQ[2 * k] * pi + turnsIQ[2 * k + 1] * pr;
        const float xr = iq[2 * k], xi = iq[2 * k + 1];
        outIQ[2 * k] = xr * tr - xi * ti;
        outIQ[2 * k + 1] = xr * ti + xi * tr;
    }
}

void multiplyConjugateInterleaved(const float* a, const float* b, float* outIQ, int64_t count) {
    requireKernelCount(count);
    for (int64_t k = 0; k < count; ++k) {
        const float ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        // This is a times the conjugate of b, whose angle is the phase of a minus that of b: a = i
        // and b = 1 give (0, 1), which atan2Interleaved reads as π/2.
        outIQ[2 * k] = ar * br + ai * bi;
        outIQ[2 * k + 1] = ai * br - ar * bi;
    }
}

void atan2Interleaved(const float* iq, float* out, int64_t count) {
    requireKernelCount32(count);
    for (int64_t k = 0; k < count; ++k) {
        // The imaginary part goes first, as std::atan2 expects, and the angle falls within −π to
        // π.
        out[k] = std::atan2(iq[2 * k + 1], iq[2 * k]);
    }
}

void magnitudeInterleaved(const float* iq, float* out, int64_t count) {
    requireKernelCount(count);
    for (int64_t k = 0; k < count; ++k) {
        const float r = iq[2 * k], q = iq[2 * k + 1];
        out[k] = std::sqrt(r * r + q * q);
    }
}

} // namespace corvane::engine::PortableKernels
