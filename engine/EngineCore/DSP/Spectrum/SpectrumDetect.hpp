#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "EngineCore/FrequencyRange.hpp"

namespace corvane::engine::SpectrumDetect {

// Reference bins on each side of a bin for its local floor; 2 x referenceBins is the scratch size.
inline constexpr std::int64_t referenceBins = 96;
// Bins on each side of a bin left out of its local floor.
inline constexpr std::int64_t guardBins = 96;
// Longest run of bins below the threshold that still joins two stretches above it.
inline constexpr std::int64_t joinGap = 2;
inline constexpr float imageMarginDB = 20.0f;
// Second moment of the window's response (bins squared), taken off each hit's spread.
inline constexpr double windowMomentBins2 = 0.3333;
inline constexpr std::int64_t scratchSize = 2 * referenceBins;

struct Hit {
    std::uint64_t centerHz = 0;
    std::uint32_t bandwidthHz = 0;
    double snrDB = 0;
    double floorDBFS = 0;
    std::int64_t peakBin = 0;

    bool operator==(const Hit&) const = default;
};

// Finds signals in one row.
//   rowDB  : dB values [count]; bin k at centerHz - spanHz/2 + k * spanHz/count
//   looks  : spectra averaged into the row
//   pFalse : wanted false-alarm probability per bin
//   believe: only bins covering this closed range are searched
//   power, floor : written [count]; floor feeds windowFloorDBFS afterwards
//   scratch: [scratchSize]
// Allocates nothing but the returned list.
std::vector<Hit> detect(const float* rowDB, std::int64_t count, std::uint64_t centerHz, std::uint64_t spanHz,
                        std::int64_t looks, double pFalse, const FrequencyRange& believe, float* power,
                        float* floor, float* scratch);

// The floor (dB) of the bins covering `believe`, from the floors `detect` wrote; NaN when none.
double windowFloorDBFS(const float* floor, std::int64_t count, std::uint64_t centerHz, std::uint64_t spanHz,
                       const FrequencyRange& believe, float* scratch);

// Per-bin false-alarm probability for `expected` false hits over a whole sweep.
double sweepPFalse(double expected, std::int64_t bins, std::int64_t rowsPerStep, std::int64_t steps);

// Linear factor by which a bin's power must exceed its median floor (Wilson-Hilferty).
double thresholdRatio(std::int64_t looks, double pFalse);

// Median of the reference bins of every bin.
//   power: [count] linear powers; into: [count]; scratch: [scratchSize]
void localFloor(const float* power, std::int64_t count, float* into, float* scratch);

// The same floors by one selection per bin; the reference the sliding form is held to.
void localFloorDirect(const float* power, std::int64_t count, float* into, float* scratch);

// Standard normal quantile (Acklam's approximation).
double inverseNormalCDF(double p);

// Element of rank k (0-based, ascending, limited to 0 ... count - 1) by Hoare quickselect; reorders
// `values` in place. NaN when count < 1.
float select(float* values, std::int64_t count, std::int64_t k);

} // namespace corvane::engine::SpectrumDetect

template <> struct std::hash<corvane::engine::SpectrumDetect::Hit> {
    std::size_t operator()(const corvane::engine::SpectrumDetect::Hit& h) const noexcept;
};
