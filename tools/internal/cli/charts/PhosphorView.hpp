#pragma once

#include "internal/cli/shell/plots/Charts.hpp"
#include "pkg/corvane/Payload.hpp"

#include <cstdint>
#include <string>

namespace corvane::tools::cli {

// The phosphor's density picture: each cell shaded by how often its frequency sat at its level.
class PhosphorView {
public:
    static constexpr int kRows = 12;
    static constexpr int kGutter = 10;

    PhosphorView(const ui::Style& style, int width, uint64_t mark, uint64_t centerHz, uint64_t spanHz,
                 double floorDb, double rangeDb, double halfLife);

    // Header, the twelve chart rows, the axis and the footnote of one histogram.
    std::string render(const PersistenceHistogram& h) const;
    int cols(uint32_t bins) const;

private:
    std::string axis(int cols) const;

    ui::Style st_;
    ChartInks inks_;
    int width_;
    uint64_t mark_;
    uint64_t centerHz_;
    uint64_t spanHz_;
    double floorDb_;
    double rangeDb_;
    double halfLife_;
};

// ln(1 + count) / ln(1 + peak); 0 when either is 0.
double shadeFor(uint32_t count, uint32_t peak);
// The half-open share [first, last) of n items that part i of parts covers, at least one item.
std::pair<uint64_t, uint64_t> shareOf(uint64_t n, uint64_t i, uint64_t parts);

} // namespace corvane::tools::cli
