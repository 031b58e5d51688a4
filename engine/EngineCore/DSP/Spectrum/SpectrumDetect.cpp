/*
 * Finds signals in one dB spectrum row and estimates the noise under them. The row is converted to
 * linear power, a sliding median gives each bin a local floor, and runs of bins above a multiple
 * of that floor become hits with a centre, width and level. Hits with a much stronger mirror bin
 * are then dropped. The caller supplies the work arrays; scratch must hold scratchSize floats and
 * is overwritten by the floor, detection and window-floor functions.
 */
#include "EngineCore/DSP/Spectrum/SpectrumDetect.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace corvane::engine::SpectrumDetect {

namespace {

// The reference bins of bin i: [leftLo, leftHi) then [rightLo, rightHi), or the strided whole row
// when neither side reaches past the guard.
struct ReferenceSet {
    std::int64_t leftLo = 0, leftHi = 0, rightLo = 0, rightHi = 0;
    bool strided = false;
};

// Chooses the bins that bin i is compared with, leaving out i itself and guardBins on either side
// so that a signal does not raise its own floor. Near an edge the longer side makes up for the
// shorter: when left is below referenceBins, the right side may take up to scratchSize - left
// bins.
ReferenceSet referenceSet(std::int64_t i, std::int64_t count) {
    const std::int64_t left = std::max<std::int64_t>(i - guardBins, 0);
    const std::int64_t right = std::max<std::int64_t>(count - i - guardBins - 1, 0);
    const std::int64_t nL = std::min(left, scratchSize - std::min(right, referenceBins));
    const std::int64_t nR = std::min(right, scratchSize - std::min(left, referenceBins));
    ReferenceSet set;
    set.leftLo = i - guardBins - nL;
    set.leftHi = i - guardBins;
    set.rightLo = i + guardBins + 1;
    set.rightHi = i + guardBins + 1 + nR;
    // An empty side becomes [0, 0), so no stored bound points outside the row.
    if (nL == 0)
        set.leftLo = set.leftHi = 0;
    if (nR == 0)
        set.rightLo = set.rightHi = 0;
    set.strided = nL + nR == 0;
    return set;
}

std::int64_t gatherStrided(const float* power, std::int64_t count, float* scratch) {
    // Rounded up so the samples span the whole row. For count = 2 · scratchSize - 1 the step is 2;
    // rounding down would give 1 and leave almost half the row unread.
    const std::int64_t step = std::max<std::int64_t>((count + scratchSize - 1) / scratchSize, 1);
    std::int64_t n = 0;
    for (std::int64_t k = 0; k < count && n < scratchSize; k += step)
        scratch[n++] = power[k];
    return n;
}

std::int64_t gather(const float* power, std::int64_t count, const ReferenceSet& set, float* scratch) {
    if (set.strided)
        return gatherStrided(power, count, scratch);
    std::int64_t n = 0;
    for (std::int64_t k = set.leftLo; k < set.leftHi; ++k)
        scratch[n++] = power[k];
    for (std::int64_t k = set.rightLo; k < set.rightHi; ++k)
        scratch[n++] = power[k];
    return n;
}

// How many values of the sorted run [first, first + n) come before v ("<" for a lower bound, "<="
// for an upper one). Halving steps without branches narrow the run to 16 values, which a
// vectorised count finishes: over noise every comparison is a coin toss, so branches would miss.
template <typename Before>
std::int64_t countBefore(const float* first, std::int64_t n, float v, Before before) {
    std::int64_t lo = 0;
    while (n > 16) {
        const std::int64_t half = n / 2;
        // The answer stays within [lo, lo + n]: everything before lo has passed the test, and
        // keeping n - half values, never fewer than half, is enough for either outcome. A run of
        // 100 shrinks to 50, 25 and then 13.
        lo = before(first[lo + half - 1], v) ? lo + half : lo;
        n -= half;
    }
    std::int32_t counted = 0;
    for (std::int64_t j = 0; j < n; ++j)
        counted += before(first[lo + j], v) ? 1 : 0;
    return lo + counted;
}
std::int64_t countBelow(const float* first, std::int64_t n, float v) {
    return countBefore(first, n, v, [](float a, float b) { return a < b; });
}
std::int64_t countNotAbove(const float* first, std::int64_t n, float v) {
    return countBefore(first, n, v, [](float a, float b) { return a <= b; });
}

// A sorted multiset of at most scratchSize floats, kept in the caller's scratch.
class SortedWindow {
public:
    // Borrows the storage, which must stay untouched by others while the window is in use and have
    // room for the largest set.
    explicit SortedWindow(float* storage) : values_(storage) {}

    void rebuild(const float* power, std::int64_t count, const ReferenceSet& set) {
        size_ = gather(power, count, set, values_);
        std::sort(values_, values_ + size_);
    }
    // v must be in the window: the lower bound is taken to be its position without a check, so an
    // absent value would remove a neighbour instead.
    void erase(float v) {
        float* at = values_ + countBelow(values_, size_, v);
        std::memmove(at, at + 1, static_cast<std::size_t>(values_ + size_ - at - 1) * sizeof(float));
        --size_;
    }
    void insert(float v) {
        float* at = values_ + countNotAbove(values_, size_, v);
        std::memmove(at + 1, at, static_cast<std::size_t>(values_ + size_ - at) * sizeof(float));
        *at = v;
        ++size_;
    }
    // erase(out) then insert(in), moving only the values between the two.
    void replace(float out, float in) {
        // In 1 3 5 7 9, replacing 3 by 8 gives at = 1 and to = 4: 5 and 7 move down and 8 lands at
        // index 3. Replacing 7 by 2 gives at = 3 and to = 1: 3 and 5 move up and 2 lands at index
        // 1.
        float* at = values_ + countBelow(values_, size_, out);
        float* to = values_ + countNotAbove(values_, size_, in);
        if (in >= out) {
            // `to` is one past the last value <= in, `out` among them.
            std::memmove(at, at + 1, static_cast<std::size_t>(to - at - 1) * sizeof(float));
            *(to - 1) = in;
        } else {
            std::memmove(to + 1, to, static_cast<std::size_t>(at - to) * sizeof(float));
            *to = in;
        }
    }
    // An even size yields the upper of the two middle values, the same rank n / 2 that
    // localFloorDirect selects, so both forms agree.
    float median() const { return size_ == 0 ? 0.0f : values_[size_ / 2]; }

private:
    float* values_;
    std::int64_t size_ = 0;
};

// Calls fn for every index of [aLo, aHi) outside [bLo, bHi): the parts below and above it.
template <typename Fn>
void forDifference(std::int64_t aLo, std::int64_t aHi, std::int64_t bLo, std::int64_t bHi, Fn fn) {
    for (std::int64_t k = aLo, end = std::min(aHi, bLo); k < end; ++k)
        fn(k);
    for (std::int64_t k = std::max(aLo, bHi), end = aHi; k < end; ++k)
        fn(k);
}

// Counts the indices forDifference would visit for the same arguments, so the cost of an update is
// known before any value moves.
std::int64_t differenceSize(std::int64_t aLo, std::int64_t aHi, std::int64_t bLo, std::int64_t bHi) {
    const std::int64_t overlap = std::max<std::int64_t>(0, std::min(aHi, bHi) - std::max(aLo, bLo));
    return (aHi - aLo) - overlap;
}

// Beyond this many changes from one bin to the next, sorting afresh is cheaper.
constexpr std::int64_t maxIncrementalChanges = 16;

// The bin range covering `believe`, clipped to the row; empty when end < start.
struct BinRange {
    std::int64_t start = 0;
    std::int64_t end = -1;
};

// Bin i stands for f0 + i · binHz, and both ends round outwards. With 8 bins over 8000 Hz centred
// on 10000 Hz, f0 is 6000 and binHz 1000, so 7500 to 9200 Hz covers bins 1 to 4.
BinRange believeRange(std::int64_t count, std::uint64_t centerHz, std::uint64_t spanHz,
                      const FrequencyRange& believe) {
    const double binHz = static_cast<double>(spanHz) / static_cast<double>(count);
    const double f0 = static_cast<double>(centerHz) - static_cast<double>(spanHz) / 2.0;
    const double lo = std::floor((static_cast<double>(believe.minHz) - f0) / binHz);
    const double hi = std::ceil((static_cast<double>(believe.maxHz) - f0) / binHz);
    const double last = static_cast<double>(count - 1);
    // Clamped as doubles first: a range far off the row must not overflow the cast.
    BinRange range;
    // The limits differ so that a miss comes out empty: far above the row gives start = count and
    // end = count - 1, far below gives 0 and -1.
    range.start = static_cast<std::int64_t>(std::clamp(lo, 0.0, last + 1.0));
    range.end = static_cast<std::int64_t>(std::clamp(hi, -1.0, last));
    return range;
}

std::uint64_t nearestHz(double x) {
    return x <= 0 ? 0 : static_cast<std::uint64_t>(std::floor(x + 0.5));
}

} // namespace

// Returns the value sorting would put at index k, by quickselect, which reorders v in place. An
// out-of-range k is clamped, and an empty array gives NaN.
float select(float* v, std::int64_t count, std::int64_t k) {
    if (count < 1)
        return std::numeric_limits<float>::quiet_NaN();
    const std::int64_t rank = std::clamp<std::int64_t>(k, 0, count - 1);
    std::int64_t lo = 0;
    std::int64_t hi = count - 1;
    while (lo < hi) {
        const float pivot = v[(lo + hi) / 2];
        std::int64_t i = lo;
        std::int64_t j = hi;
        while (i <= j) {
            // Strict comparisons stop both scans on values equal to the pivot. The pivot itself,
            // and later the values already swapped, end each scan, so no bounds check is needed.
            while (v[i] < pivot)
                ++i;
            while (v[j] > pivot)
                --j;
            if (i <= j) {
                std::swap(v[i], v[j]);
                ++i;
                --j;
            }
        }
        // Now lo..j holds values up to the pivot, i..hi values from it upwards, and anything
        // between equals it. For 5 1 4 2 3 the pivot 4 leaves 3 1 2 4 5 with j = 2 and i = 3, so
        // rank 2 continues in the left part.
        if (j < rank && rank < i)
            return v[rank];
        if (rank <= j)
            hi = j;
        else
            lo = i;
    }
    return v[rank];
}

// Gathers and selects afresh for each bin, which is needed because select leaves scratch
// reordered. Slower than the sorted window, but it does not rely on finding a value again by
// comparison.
void localFloorDirect(const float* power, std::int64_t count, float* into, float* scratch) {
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t n = gather(power, count, referenceSet(i, count), scratch);
        into[i] = n == 0 ? 0.0f : select(scratch, n, n / 2);
    }
}

// Writes each bin's median reference power to into, which must not overlap power: later bins still
// read their neighbours from it. The sorted window lives in scratch from one bin to the next.
void localFloor(const float* power, std::int64_t count, float* into, float* scratch) {
    // The sorted window needs a total order; a non-finite value takes the direct form.
    for (std::int64_t k = 0; k < count; ++k) {
        if (!std::isfinite(power[k])) {
            localFloorDirect(power, count, into, scratch);
            return;
        }
    }
    SortedWindow window(scratch);
    ReferenceSet current;
    bool valid = false;
    for (std::int64_t i = 0; i < count; ++i) {
        const ReferenceSet next = referenceSet(i, count);
        // Away from the edges each side slides by one bin, so two values leave and two arrive, a
        // total of 4. The limit on the total also keeps both lists below within their arrays.
        const bool incremental =
            valid && !next.strided && !current.strided &&
            differenceSize(current.leftLo, current.leftHi, next.leftLo, next.leftHi) +
                    differenceSize(next.leftLo, next.leftHi, current.leftLo, current.leftHi) +
                    differenceSize(current.rightLo, current.rightHi, next.rightLo, next.rightHi) +
                    differenceSize(next.rightLo, next.rightHi, current.rightLo, current.rightHi) <=
                maxIncrementalChanges;
        if (incremental) {
            // Pair each value leaving with one arriving, so most changes move only part of the window.
            std::array<float, 2 * maxIncrementalChanges> leaving, arriving;
            std::size_t nOut = 0, nIn = 0;
            auto out = [&](std::int64_t k) { leaving[nOut++] = power[k]; };
            auto in = [&](std::int64_t k) { arriving[nIn++] = power[k]; };
            forDifference(current.leftLo, current.leftHi, next.leftLo, next.leftHi, out);
            forDifference(current.rightLo, current.rightHi, next.rightLo, next.rightHi, out);
            forDifference(next.leftLo, next.leftHi, current.leftLo, current.leftHi, in);
            forDifference(next.rightLo, next.rightHi, current.rightLo, current.rightHi, in);
            const std::size_t paired = std::min(nOut, nIn);
            // At most one of the two loops after this one runs, so the window never grows beyond
            // the larger of the old and new sets and stays inside scratch.
            for (std::size_t j = 0; j < paired; ++j)
                window.replace(leaving[j], arriving[j]);
            for (std::size_t j = paired; j < nOut; ++j)
                window.erase(leaving[j]);
            for (std::size_t j = paired; j < nIn; ++j)
                window.insert(arriving[j]);
        } else if (!(valid && next.strided && current.strided)) {
            // Covers the first bin, a large jump, and a switch into or out of strided sampling.
            // Two strided bins in succession share the same sample, so the window is left as it
            // is.
            window.rebuild(power, count, next);
        }
        current = next;
        valid = true;
        into[i] = window.median();
    }
}

// Gives the z below which a standard normal value falls with probability p. One rational
// polynomial serves the middle and another, in sqrt(-2 ln p), the lower tail; the upper tail
// mirrors the lower by symmetry. p = 0.5 gives 0, and 0 or 1 gives an infinity.
double inverseNormalCDF(double p) {
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                                   1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                   6.680131188771972e+01, -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                   -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                   3.754408661907416e+00};
    constexpr double pLow = 0.02425;
    constexpr double pHigh = 1.0 - pLow;
    if (p <= 0)
        return -std::numeric_limits<double>::infinity();
    if (p >= 1)
        return std::numeric_limits<double>::infinity();
    auto tail = [&](double q) {
        return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
               ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
    };
    if (p < pLow)
        return tail(std::sqrt(-2.0 * std::log(p)));
    if (p <= pHigh) {
        const double q = p - 0.5;
        const double r = q * q;
        return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
               (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
    }
    return -tail(std::sqrt(-2.0 * std::log(1.0 - p)));
}

// Returns how far above the median noise power a bin must rise to be exceeded by chance with
// probability pFalse, when the noise is averaged over the given looks. It uses the Wilson-Hilferty
// cube approximation to the chi-square quantile. For pFalse = 0.001 the ratio is about 10.06 with
// one look and 1.34 with 100.
double thresholdRatio(std::int64_t looks, double pFalse) {
    // At 1e-15, 1.0 - p is still below 1.0 in double precision, so z stays finite. The cap of 0.49
    // keeps z positive and the ratio above 1.
    const double p = std::isnan(pFalse) ? 1e-15 : std::clamp(pFalse, 1e-15, 0.49);
    const double L = static_cast<double>(std::max<std::int64_t>(looks, 1));
    const double z = inverseNormalCDF(1.0 - p);
    const double a = 1.0 / (9.0 * L);
    const double qBase = 1.0 - a + z * std::sqrt(a);
    const double mBase = 1.0 - a;
    const double q = qBase > 0 ? qBase * qBase * qBase : 1e-12;
    // The median's own approximation, with z = 0. Dividing by it matters because the floor is a
    // median, not a mean.
    const double m = mBase > 0 ? mBase * mBase * mBase : 1e-12;
    return q / m;
}

// Shares the expected number of false alarms among all the bin tests of a sweep: 1 expected over
// 1000 bins, 10 rows and 100 steps gives 1e-6 per test.
double sweepPFalse(double expected, std::int64_t bins, std::int64_t rowsPerStep, std::int64_t steps) {
    auto atLeastOne = [](std::int64_t n) { return static_cast<double>(std::max<std::int64_t>(n, 1)); };
    const double p = expected / (atLeastOne(bins) * atLeastOne(rowsPerStep) * atLeastOne(steps));
    return p < 1e-15 ? 1e-15 : p;
}

// power and floor need count floats each and, once past the first size check, are left holding the
// linear row and its floor for the caller. Hits come out in order of rising bin.
std::vector<Hit> detect(const float* rowDB, std::int64_t count, std::uint64_t centerHz, std::uint64_t spanHz,
                        std::int64_t looks, double pFalse, const FrequencyRange& believe, float* power,
                        float* floor, float* scratch) {
    std::vector<Hit> hits;
    if (count < 8 || spanHz == 0)
        return hits;
    for (std::int64_t k = 0; k < count; ++k)
        power[k] = std::pow(10.0f, rowDB[k] / 10.0f);
    // The floor covers the whole row, so bins at the edge of the believed range still use
    // neighbours outside it.
    localFloor(power, count, floor, scratch);
    const float ratio = static_cast<float>(thresholdRatio(looks, pFalse));
    const double binHz = static_cast<double>(spanHz) / static_cast<double>(count);
    const double f0 = static_cast<double>(centerHz) - static_cast<double>(spanHz) / 2.0;
    const BinRange range = believeRange(count, centerHz, spanHz, believe);
    if (range.end < range.start)
        return hits;

    auto above = [&](std::int64_t k) { return power[k] > floor[k] * ratio; };
    std::int64_t k = range.start;
    while (k <= range.end) {
        if (!above(k)) {
            ++k;
            continue;
        }
        const std::int64_t first = k;
        std::int64_t last = k;
        // Bridge gaps of up to joinGap bins below the threshold when a bin above it follows.
        for (;;) {
            // 0 can mean "none found" because last + ahead is at least 1.
            std::int64_t next = 0;
            for (std::int64_t ahead = 1; ahead <= joinGap + 1; ++ahead) {
                if (last + ahead > range.end)
                    break;
                if (above(last + ahead)) {
                    next = last + ahead;
                    break;
                }
            }
            if (next == 0)
                break;
            last = next;
        }
        // Sums for a centroid and variance weighted by power above the floor. Excesses of 1, 2, 1
        // at bins 10, 11, 12 give s0 = 4, s1 = 44 and s2 = 486, so the mean is 11 and the variance
        // 121.5 - 121 = 0.5.
        double s0 = 0, s1 = 0, s2 = 0;
        std::int64_t peak = first;
        for (std::int64_t b = first; b <= last; ++b) {
            const double excess = static_cast<double>(power[b]) - static_cast<double>(floor[b]);
            // A bridged bin can lie under its floor; a negative weight would push the centroid
            // away from it.
            const double t = std::max(excess, 0.0);
            const double kb = static_cast<double>(b);
            s0 += t;
            s1 += kb * t;
            s2 += kb * kb * t;
            if (power[b] - floor[b] > power[peak] - floor[peak])
                peak = b;
        }
        // Advances before the early continues below; otherwise a rejected run would be found again
        // forever.
        k = last + 1;
        if (s0 <= 0)
            continue;
        const double m = s1 / s0;
        const double frequency = f0 + binHz * m;
        // Possible when the centre frequency is below half the span; the unsigned field could not
        // hold it.
        if (frequency <= 0)
            continue;
        // The variance is reduced by windowMomentBins2, and a narrower run is held at zero. A flat
        // block W bins wide has variance W² / 12, so sqrt(12 · v) below recovers its width.
        const double v = std::max(s2 / s0 - m * m - windowMomentBins2, 0.0);
        const double peakFloor = floor[peak];
        Hit hit;
        hit.centerHz = nearestHz(frequency);
        hit.bandwidthHz = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            nearestHz(binHz * std::sqrt(12.0 * v)), std::numeric_limits<std::uint32_t>::max()));
        hit.snrDB = 10.0 * std::log10(static_cast<double>(power[peak]) / std::max(peakFloor, 1e-30));
        hit.floorDBFS = peakFloor <= 1e-30 ? -300.0 : 10.0 * std::log10(peakFloor);
        hit.peakBin = peak;
        hits.push_back(hit);
    }

    const float imageRatio = std::pow(10.0f, imageMarginDB / 10.0f);
    std::erase_if(hits, [&](const Hit& hit) {
        // Reflection about the 0 Hz bin at count / 2: with 1024 bins, a peak at 612 has its mirror
        // at 412. Bin 0 has no partner, so such a hit is kept.
        const std::int64_t mirror = count - hit.peakBin;
        return mirror >= 1 && mirror <= count - 1 && power[mirror] > imageRatio * power[hit.peakBin];
    });
    return hits;
}

// Median of the floor over the believed range, in dB, read at an even stride if the range exceeds
// scratch. An empty row, a zero span or a range off the row gives NaN; a zero floor reads -300.
double windowFloorDBFS(const float* floor, std::int64_t count, std::uint64_t centerHz, std::uint64_t spanHz,
                       const FrequencyRange& believe, float* scratch) {
    if (count < 1 || spanHz == 0)
        return std::numeric_limits<double>::quiet_NaN();
    const BinRange range = believeRange(count, centerHz, spanHz, believe);
    if (range.end < range.start)
        return std::numeric_limits<double>::quiet_NaN();
    const std::int64_t n = range.end - range.start + 1;
    const std::int64_t step = std::max<std::int64_t>((n + scratchSize - 1) / scratchSize, 1);
    std::int64_t copied = 0;
    for (std::int64_t k = range.start; k <= range.end && copied < scratchSize; k += step)
        scratch[copied++] = floor[k];
    const float v = select(scratch, copied, copied / 2);
    return 10.0 * std::log10(static_cast<double>(std::max(v, 1e-30f)));
}

} // namespace corvane::engine::SpectrumDetect

std::size_t std::hash<corvane::engine::SpectrumDetect::Hit>::operator()(
    const corvane::engine::SpectrumDetect::Hit& h) const noexcept {
    std::size_t seed = 0;
    // Shifting the running seed makes the result depend on field order, so equal values in two
    // fields do not cancel as they would under a plain xor.
    auto mix = [&seed](std::size_t v) { seed ^= v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::uint64_t>{}(h.centerHz));
    mix(std::hash<std::uint32_t>{}(h.bandwidthHz));
    mix(std::hash<double>{}(h.snrDB));
    mix(std::hash<double>{}(h.floorDBFS));
    mix(std::hash<std::int64_t>{}(h.peakBin));
    return seed;
}
