/*
 * Renders a histogram of counts per frequency bin and level as a shaded text chart, with a header
 * above and a frequency axis below. render maps bins onto columns and levels onto a fixed number
 * of rows through shareOf, and turns the largest count in each cell into a shade through shadeFor.
 * Shades are relative to the highest count of the same frame, so the view keeps no state between
 * frames.
 */
#include "internal/cli/charts/PhosphorView.hpp"

#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "pkg/units/Frequency.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::tools::cli {

// The log scale keeps rare events visible: with a peak of 99, a count of 9 gives ln 10 / ln 100 =
// 0.5, where a linear scale would give 0.09. A zero peak returns early and so avoids dividing by
// log1p(0).
double shadeFor(uint32_t count, uint32_t peak) {
    if (count == 0 || peak == 0) {
        return 0;
    }
    return std::log1p(static_cast<double>(count)) / std::log1p(static_cast<double>(peak));
}

// Splits n items into half-open ranges that hold at least one item. Ten items in 4 parts give part
// 1 the range 2 to 5; two items in 4 parts repeat, parts 0 and 1 both getting item 0. With n = 0
// the range still reads 0 to 1, so callers must cap it at n.
std::pair<uint64_t, uint64_t> shareOf(uint64_t n, uint64_t i, uint64_t parts) {
    const uint64_t first = n * i / parts;
    return {first, std::max(n * (i + 1) / parts, first + 1)};
}

PhosphorView::PhosphorView(const ui::Style& style, int width, uint64_t mark, uint64_t centerHz,
                           uint64_t spanHz, double floorDb, double rangeDb, double halfLife)
    : st_(style), inks_(style), width_(width), mark_(mark), centerHz_(centerHz), spanHz_(spanHz),
      floorDb_(floorDb), rangeDb_(rangeDb), halfLife_(halfLife) {}

// Uses one column per bin when the bins are fewer than the columns, and never asks for more
// columns than bins unless bins is 0.
int PhosphorView::cols(uint32_t bins) const {
    const int c = std::max(10, width_ - kGutter);
    return bins > 0 && bins < static_cast<uint32_t>(c) ? static_cast<int>(bins) : c;
}

std::string PhosphorView::axis(int cols) const {
    const auto [lo, hi] = spectrumEdges(centerHz_, spanHz_);
    const auto ticks = spectrumMarks(spectrumTicks(static_cast<double>(lo), static_cast<double>(hi), cols));
    std::string out =
        chartGutterField(inks_, kGutter, fmtDb(floorDb_), "     ") + axisRule(inks_, cols, ticks) + "\n";
    // A mark of 0 means none, and lo < hi guards the division. A mark exactly on the upper edge
    // would compute to cols, so the min pulls it back to the last column.
    if (mark_ != 0 && lo < hi && mark_ >= lo && mark_ <= hi) {
        const int col = std::min(cols - 1, static_cast<int>(std::trunc(static_cast<double>(mark_ - lo) /
                                                                       static_cast<double>(hi - lo) * cols)));
        const std::string label = st_.glyphs().Marker + " " + units::FormatFrequency(mark_);
        if (width_ >= static_cast<int>(label.size()) + col + kGutter) {
            out += std::string(static_cast<size_t>(col + kGutter), ' ') + label + "\n";
        }
    }
    const std::string labels = axisLabelRow(kGutter, width_, ticks);
    if (!labels.empty()) {
        inks_.append(out, labels, kInkMuted);
        out += '\n';
    }
    // 51 and 18 are the lengths of the two captions, so neither wraps.
    if (width_ >= 51) {
        out += st_.Muted("shade is how often that frequency sat at that level") + "\n";
    } else if (width_ >= 18) {
        out += st_.Muted("shade is how often") + "\n";
    }
    return out;
}

std::string PhosphorView::render(const PersistenceHistogram& h) const {
    const int c = cols(h.Bins);
    const uint32_t peak = h.Counts.empty() ? 0 : *std::max_element(h.Counts.begin(), h.Counts.end());
    const auto [lo, hi] = spectrumEdges(centerHz_, spanHz_);
    const std::vector<HeaderSeg> segs{
        headerSeg("", units::FormatFrequency(centerHz_)),
        headerSeg("span ", units::FormatFrequency(spanHz_)),
        headerSeg("over the last ", fmtSeconds(halfLife_)),
        headerSeg(units::FormatFrequency(lo) + " to " + units::FormatFrequency(hi), "", true),
        headerSeg(
            strf("%d columns of %s", c,
                 units::FormatFrequency(static_cast<uint64_t>(std::llround(static_cast<double>(spanHz_) / c)))
                     .c_str()),
            "", true),
    };
    std::string out;
    for (const auto& line : packSegments(st_, segs, width_)) {
        out += line + "\n";
    }
    const auto& shade = st_.glyphs().Shade;
    std::vector<uint32_t> cells(static_cast<size_t>(c));
    for (int r = kRows; r >= 1; --r) {
        const auto [l0, l1] = shareOf(h.Levels, static_cast<uint64_t>(r - 1), kRows);
        size_t used = 0;
        for (int col = 0; col < c; ++col) {
            const auto [b0, b1] = shareOf(h.Bins, static_cast<uint64_t>(col), static_cast<uint64_t>(c));
            uint32_t most = 0;
            for (uint64_t b = b0; b < std::min<uint64_t>(b1, h.Bins); ++b) {
                for (uint64_t l = l0; l < std::min<uint64_t>(l1, h.Levels); ++l) {
                    // Takes the maximum, not the mean, so a narrow burst isn't diluted by quiet
                    // neighbours sharing its cell.
                    most = std::max<uint32_t>(most, h.At(static_cast<uint32_t>(b), static_cast<uint32_t>(l)));
                }
            }
            cells[static_cast<size_t>(col)] = most;
            // The same shade formula as in the drawing loop below; cells after the last one with a
            // nonzero shade are not written.
            if (std::min(4, static_cast<int>(std::trunc(5 * shadeFor(most, peak)))) > 0) {
                used = static_cast<size_t>(col) + 1;
            }
        }
        InkedLine line(inks_);
        if (r == kRows) {
            line.add(chartGutterField(inks_, kGutter, fmtDb(floorDb_ + rangeDb_), " dBFS"), kInkPlain);
        } else if (r == kRows / 2) {
            line.add(chartGutterField(inks_, kGutter, fmtDb(floorDb_ + rangeDb_ / 2), "     "), kInkPlain);
        } else {
            line.add(chartGutterField(inks_, kGutter, "", "     "), kInkPlain);
        }
        line.add(st_.glyphs().TreeTrunk, kInkMuted);
        for (size_t col = 0; col < used; ++col) {
            const double f = shadeFor(cells[col], peak);
            // A value of 0.5 gives shade 2 and ink 11. The peak itself computes to 5, which the
            // min brings back to the last of the five shades.
            const int idx = std::min(4, static_cast<int>(std::trunc(5 * f)));
            line.add(shade[static_cast<size_t>(idx)],
                     idx == 0 ? kInkPlain : static_cast<int>(std::floor(23 * f)));
        }
        out += line.text() + "\n";
    }
    return out + axis(c);
}

} // namespace corvane::tools::cli
