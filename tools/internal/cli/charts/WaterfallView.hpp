#pragma once

#include "internal/cli/shell/plots/Charts.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// The waterfall's scrolling map: one line per row, shaded against a floor held from the first row.
class WaterfallView {
public:
    static constexpr double kRangeDb = 40;
    static constexpr int kGutter = 7;

    WaterfallView(const ui::Style& style, int width, uint64_t mark, uint64_t centerHz, uint64_t spanHz,
                  uint32_t descriptorBins);

    // Map columns before any row: the descriptor's bins when fewer than the width allows.
    int cols() const;
    // The floor from the row's columns, while it is not set yet.
    void holdFloor(const std::vector<double>& row);
    std::string header() const;
    std::string key() const;
    std::string axis() const;
    // One map line (and its newline) for a row, with the time gutter on every fourth line.
    std::string row(const std::vector<double>& row, double elapsedSeconds);
    // The line that stands for rows the daemon dropped.
    std::string gapRow(uint64_t lost);
    // The shade glyph index (0 blank .. 4) of a level against the held floor.
    int shadeIndex(double level) const;

    double floor = std::numeric_limits<double>::quiet_NaN();
    int rows = 0;

private:
    int rowCols(size_t bins) const;

    ui::Style st_;
    ChartInks inks_;
    int width_;
    uint64_t mark_;
    uint64_t centerHz_;
    uint64_t spanHz_;
    uint32_t bins_;
};

} // namespace corvane::tools::cli
