#pragma once

#include "internal/cli/shell/plots/FFTRows.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// One spectrum row as the snapshot tool hands it back.
struct SpectrumRow {
    uint64_t seq = 0;
    uint64_t sampleIndex = 0;
    uint64_t centerHz = 0;
    uint64_t spanHz = 0;
    std::vector<double> bins; // dBFS, left to right
    double floorDb = 0;
    std::vector<Peak> peaks; // loudest first

    // The row's keys in order; bins is null unless asked for. Non-finite levels become null.
    nlohmann::ordered_json toJSON(bool withBins) const;
};

// The row from its bins: the floor is their median (0 when not finite), the peaks the five loudest
// local maxima 15 dB over that median.
SpectrumRow spectrumRow(std::vector<double> bins, uint64_t centerHz, uint64_t spanHz);
// What the row shows, on the named radio: width, floor, and the loudest bins with their bands.
std::string snapshotText(const SpectrumRow& row, const std::string& radio);
// The loudest bin within 6250 Hz of hz; empty when none of those bins has a level.
std::string levelAtText(const SpectrumRow& row, uint64_t hz);

} // namespace corvane::tools::cli
