#pragma once

#include "internal/cli/shell/plots/Charts.hpp"
#include "internal/cli/shell/plots/FFTRows.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// The spectrum's bar chart and what it keeps between frames: the dB scale, the peak reference
// and the per-column hold trace.
class SpectrumView {
public:
    SpectrumView(const ui::Style& style, int width, bool framed, uint64_t mark, bool holdOn);

    // The whole picture of one row: header, chart and axis (boxed when framed), then the peak block.
    std::string render(const std::vector<double>& row, uint64_t centerHz, uint64_t spanHz,
                       const std::vector<Peak>& peaks, double floor);
    // Sets or moves the scale from a frame's column levels and its floor.
    void rescale(const std::vector<double>& cols, double floor);
    void updateHold(const std::vector<double>& cols);
    // The ink band of a level: the noise floor coolest, the peak reference hottest.
    int levelBand(double level) const;
    std::string peakBlock(const std::vector<Peak>& peaks, double floor) const;
    // "scale now B to T dBFS" when this frame moved the scale, else empty.
    std::string note() const;

    double top = 0;
    double bottom = 0;
    double noise = 0;
    double peak = 0;
    bool scaled = false;
    bool rescaled = false;
    bool quiet = false;
    std::vector<double> hold;

private:
    std::string chartRows(const std::vector<double>& cols) const;
    std::string axis(uint64_t lo, uint64_t hi, int cols) const;
    std::string levelInk(const std::string& text, double level) const;

    ui::Style st_;
    ChartInks inks_;
    int width_;
    bool framed_;
    uint64_t mark_;
    bool holdOn_;
};

// The frequency in MHz with three decimals, trailing zeros and point cut: "146.52", "7".
std::string megahertz(uint64_t hz);
// Columns across a picture of that width, one per bin when the row is narrower.
int spectrumColumns(int width, bool framed, size_t bins);

} // namespace corvane::tools::cli
