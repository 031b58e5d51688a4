/*
 * Draws a scrolling spectrum map as text, turning each row of dB values into one printed line of
 * shade glyphs. The first row that yields levels fixes the floor, and later rows are shaded
 * against that same floor, so a shade keeps its meaning down the whole map. The header and axis
 * come from the tuning figures given at construction and are laid out to match the rows. The two
 * builders of map lines also advance a shared line counter, which paces the time stamps.
 */
#include "internal/cli/charts/WaterfallView.hpp"

#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/plots/FFTRows.hpp"
#include "pkg/units/Frequency.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::tools::cli {

WaterfallView::WaterfallView(const ui::Style& style, int width, uint64_t mark, uint64_t centerHz,
                             uint64_t spanHz, uint32_t descriptorBins)
    : st_(style), inks_(style), width_(width), mark_(mark), centerHz_(centerHz), spanHz_(spanHz),
      bins_(descriptorBins) {}

// A width of 80 less the gutter leaves 73 columns. A descriptor of 64 bins narrows that to 64,
// while 0 bins counts as unknown and keeps 73.
int WaterfallView::cols() const {
    const int c = std::max(10, width_ - kGutter);
    return bins_ != 0 && bins_ < static_cast<uint32_t>(c) ? static_cast<int>(bins_) : c;
}

// Sized from the row in hand, not the descriptor. The map lines up with the axis as long as rows
// carry the bin count the descriptor gave.
int WaterfallView::rowCols(size_t bins) const {
    const int c = std::max(10, width_ - kGutter);
    return bins > 0 && bins < static_cast<size_t>(c) ? static_cast<int>(bins) : c;
}

// NaN marks the floor as unset. A row without levels leaves it unset, so the next row gets its
// chance.
void WaterfallView::holdFloor(const std::vector<double>& row) {
    if (!std::isnan(floor)) {
        return;
    }
    const std::vector<double> levels = columnLevels(row, rowCols(row.size()));
    if (!levels.empty()) {
        floor = medianDb(levels);
    }
}

int WaterfallView::shadeIndex(double level) const {
    // A ramp fraction of 0.5 gives index 2. A full 1.0 gives 5, which the cap brings back to 4,
    // the last glyph.
    return std::min(4, static_cast<int>(std::trunc(5 * rampFrac(level, floor, floor + kRangeDb))));
}

std::string WaterfallView::header() const {
    const int c = cols();
    const auto [lo, hi] = spectrumEdges(centerHz_, spanHz_);
    // 2.4 MHz over 73 columns rounds to 32877 Hz a column.
    const uint64_t colHz = c > 0 ? static_cast<uint64_t>(std::llround(static_cast<double>(spanHz_) / c)) : 0;
    // The floor segment prints the current value, so a header meant to show a number has to be
    // built after holdFloor has seen a row.
    const std::vector<HeaderSeg> segs{
        headerSeg("", units::FormatFrequency(centerHz_)),
        headerSeg("span ", units::FormatFrequency(spanHz_)),
        headerSeg("floor ", fmtDb(floor) + " dBFS"),
        headerSeg("range ", strf("%d dB", static_cast<int>(kRangeDb))),
        headerSeg(units::FormatFrequency(lo) + " to " + units::FormatFrequency(hi), "", true),
        headerSeg(strf("%d columns of %s", c, units::FormatFrequency(colHz).c_str()), "", true),
    };
    std::string out;
    for (const auto& line : packSegments(st_, segs, width_)) {
        out += line + "\n";
    }
    return out;
}

std::string WaterfallView::key() const {
    const auto& shade = st_.glyphs().Shade;
    std::vector<HeaderSeg> segs;
    for (int i = 1; i <= 4; ++i) {
        HeaderSeg s;
        s.name = st_.Level(shade[static_cast<size_t>(i)], i / 4.0);
        s.value = strf(" +%d", static_cast<int>(std::trunc(kRangeDb * i / 4)));
        s.inked = true;
        // The name is already styled, so its byte length is not its printed width. It counts as
        // one cell, and the plain value adds its own length.
        s.width = 1 + static_cast<int>(s.value.size());
        segs.push_back(std::move(s));
    }
    segs.push_back(headerSeg("dB over the floor", "", true));
    std::string out;
    for (const auto& line : packSegments(st_, segs, width_)) {
        out += line + "\n";
    }
    return out;
}

std::string WaterfallView::axis() const {
    const int c = cols();
    const auto [lo, hi] = spectrumEdges(centerHz_, spanHz_);
    const auto ticks = spectrumMarks(spectrumTicks(static_cast<double>(lo), static_cast<double>(hi), c));
    std::string out = std::string(kGutter - 1, ' ') + axisRule(inks_, c, ticks) + "\n";
    const std::string labels = axisLabelRow(kGutter, width_, ticks);
    if (!labels.empty()) {
        inks_.append(out, labels, kInkMuted);
        out += '\n';
    }
    // Checking the edges first keeps the unsigned subtraction from wrapping and the divisor above
    // zero.
    if (mark_ != 0 && lo < hi && mark_ >= lo && mark_ <= hi) {
        // A mark exactly on the upper edge computes to column c, one past the end, hence the cap.
        const int col = std::min(c - 1, static_cast<int>(std::trunc(static_cast<double>(mark_ - lo) /
                                                                    static_cast<double>(hi - lo) * c)));
        const std::string label = st_.glyphs().Marker + " " + units::FormatFrequency(mark_);
        // The label is left out when it would run past the width.
        if (width_ >= static_cast<int>(label.size()) + col + kGutter) {
            out += std::string(static_cast<size_t>(col + kGutter), ' ') + label + "\n";
        }
    }
    return out;
}

std::string WaterfallView::row(const std::vector<double>& row, double elapsedSeconds) {
    holdFloor(row);
    const std::vector<double> levels = columnLevels(row, rowCols(row.size()));
    std::string gutter;
    if (rows % 4 == 0) {
        const long long s = static_cast<long long>(std::max(0.0, elapsedSeconds));
        gutter = strf("%02lld:%02lld", s / 60, s % 60);
    }
    // Pads short gutters to five characters but never cuts, so 100:00 keeps all its digits.
    gutter.resize(std::max<size_t>(gutter.size(), 5), ' ');
    InkedLine line(inks_);
    line.add(gutter, kInkPlain);
    line.add(st_.glyphs().TreeTrunk, kInkMuted);
    line.add(" ", kInkPlain);
    const auto& shade = st_.glyphs().Shade;
    size_t used = 0;
    // Finds the last shaded column, so the line ends there without trailing blanks.
    for (size_t c = 0; c < levels.size(); ++c) {
        if (shadeIndex(levels[c]) > 0) {
            used = c + 1;
        }
    }
    for (size_t c = 0; c < used; ++c) {
        const double f = rampFrac(levels[c], floor, floor + kRangeDb);
        const int idx = shadeIndex(levels[c]);
        line.add(shade[static_cast<size_t>(idx)],
                 idx == 0 ? kInkPlain : static_cast<int>(std::floor(23 * f)));
    }
    ++rows;
    return line.text() + "\n";
}

std::string WaterfallView::gapRow(uint64_t lost) {
    const std::string text =
        strf(" %llu %s lost ", static_cast<unsigned long long>(lost), lost == 1 ? "row" : "rows");
    // At width 80, three lost rows make a 13-character text and leave 30 columns of rule on each
    // side.
    const int side = std::max(2, (width_ - static_cast<int>(text.size()) - kGutter) / 2);
    const std::string rule = st_.Rule(side);
    // A gap line counts as a map line, so time stamps stay four printed lines apart.
    ++rows;
    return std::string(kGutter, ' ') + st_.Warn(rule + text + rule) + "\n";
}

} // namespace corvane::tools::cli
