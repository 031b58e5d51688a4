/*
 * Turns FFT rows into a text bar chart with a header, a frequency axis and a list of the strongest
 * bins. render folds a row into columns, moves the dB scale, ages the hold trace and sets the
 * quiet flag, and only then draws, because the chart, axis and peak block read that state. The
 * scale, peak reference and hold trace survive between calls, so one view should serve one stream,
 * with rows given in order of arrival.
 */
#include "internal/cli/charts/SpectrumView.hpp"

#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/ui/Width.hpp"
#include "pkg/units/Frequency.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::tools::cli {

namespace {

// The floor row in chartRows is clamped to 1 through 9, one short of this, which keeps the top row
// free for the top label. Changing the height means changing that clamp too.
constexpr int kSpectrumRows = 10;
constexpr int kGutter = 10;

} // namespace

// Gives text that can be typed back as a frequency argument: 146520000 becomes "146.520", then
// "146.52".
std::string megahertz(uint64_t hz) {
    // Whole kilohertz, rounded half up in integers: a binary fraction would print 446.0625 as 446.062.
    const uint64_t khz = (hz + 500) / 1000;
    std::string s = strf("%llu.%03llu", static_cast<unsigned long long>(khz / 1000),
                         static_cast<unsigned long long>(khz % 1000));
    // The point stops this loop, so zeros of the whole part survive: "100.000" is cut to "100."
    // and then to "100".
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    return s;
}

// At width 80 with a frame, 80 - 4 - 10 leaves 66 columns. A narrow terminal still gets 10, and a
// row with fewer bins than columns gets one column per bin.
int spectrumColumns(int width, bool framed, size_t bins) {
    const int cols = std::max(10, width - 4 * (framed ? 1 : 0) - kGutter);
    return bins < static_cast<size_t>(cols) ? static_cast<int>(bins) : cols;
}

SpectrumView::SpectrumView(const ui::Style& style, int width, bool framed, uint64_t mark, bool holdOn)
    : st_(style), inks_(style), width_(width), framed_(framed), mark_(mark), holdOn_(holdOn) {}

// Both ends of the scale sit on multiples of 5 dB and start at least 50 dB apart. They widen at
// once to fit a new level but close in by one 5 dB step per row, so the picture does not jump when
// a signal stops.
void SpectrumView::rescale(const std::vector<double>& cols, double floor) {
    double pk = floor;
    for (double c : cols) {
        if (!std::isnan(c) && c != -INFINITY) {
            pk = std::max(pk, c);
        }
    }
    const double median = medianDb(cols);
    noise = std::isfinite(median) ? median : floor;
    rescaled = false;
    // With a noise level of -95 and a 10th percentile of -98, the smaller value is -100, so the
    // bottom is -100. A peak of -40 then gives a top of -35, while a peak of -70 gives -50 through
    // the 50 dB minimum.
    const double b = std::floor(std::min(noise - 5, percentileDb(cols, 10)) / 5);
    const double newBottom = 5 * b;
    const double newTop = std::max(std::ceil((pk + 3) / 5) * 5, 5 * b + 50);
    // The first row sets the scale outright and leaves rescaled false, so note() stays empty for
    // it.
    if (!scaled) {
        top = newTop;
        bottom = newBottom;
        peak = pk;
        scaled = true;
        return;
    }
    // The peak reference rises at once and falls by at most 2 dB a row, which keeps colours steady
    // between bursts.
    peak = std::max(pk, peak - 2);
    const double oldTop = top, oldBottom = bottom;
    if (newTop > top) {
        top = newTop;
    } else if (newTop < top) {
        // Coming down from -35 towards -50, this gives -40 first. The max keeps the step from
        // passing the target.
        top = std::max(std::floor((top - 2) / 5) * 5, newTop);
    }
    if (newBottom < bottom) {
        bottom = newBottom;
    } else if (newBottom > bottom) {
        bottom = std::min(std::ceil((bottom + 2) / 5) * 5, newBottom);
    }
    rescaled = top != oldTop || bottom != oldBottom;
}

// The trace jumps up to a louder level and otherwise sinks 1.5 dB a row: a hold of -60 over a
// level of -80 becomes -61.5. It never drops below the current level.
void SpectrumView::updateHold(const std::vector<double>& cols) {
    // A new column count means old entries no longer match the same frequencies, so the trace
    // starts again. The first row also enters here.
    if (cols.size() != hold.size()) {
        hold = cols;
        return;
    }
    for (size_t i = 0; i < cols.size(); ++i) {
        const double d = cols[i];
        if (!std::isfinite(d)) {
            continue;
        }
        double& h = hold[i];
        h = std::isnan(h) || d >= h ? d : std::max(d, h - 1.5);
    }
}

// Returns 0 to 23. In a quiet band the fraction is cut to 0.34, so a level at the peak reference
// gets band 7 and plain noise is not painted as a strong signal.
int SpectrumView::levelBand(double level) const {
    if (!std::isfinite(level)) {
        return 0;
    }
    double f = rampFrac(level, noise, peak);
    if (quiet) {
        f *= 0.34;
    }
    return static_cast<int>(std::floor(23 * std::clamp(f, 0.0, 1.0)));
}

std::string SpectrumView::levelInk(const std::string& text, double level) const {
    std::string out;
    inks_.append(out, text, levelBand(level));
    return out;
}

std::string SpectrumView::note() const {
    return rescaled ? "scale now " + fmtDb(bottom) + " to " + fmtDb(top) + " dBFS" : std::string();
}

std::string SpectrumView::chartRows(const std::vector<double>& cols) const {
    const auto& g = st_.glyphs();
    double step = (top - bottom) / kSpectrumRows;
    // Catches a zero step, as when top and bottom are still equal, and also NaN, which a plain
    // step <= 0 test would let through.
    if (!(step > 0)) {
        step = 1;
    }
    const int floorRow = std::clamp(static_cast<int>(std::trunc((noise - bottom) / step)) + 1, 1, 9);
    const bool withHold = holdOn_ && hold.size() == cols.size();
    // The shortest bar. A column whose fill rounds to zero still shows it, so a weak level differs
    // from a column with no finite level.
    const std::string oneEighth = g.Ramp[1];
    std::string out;
    for (int r = kSpectrumRows; r >= 1; --r) {
        const double base = bottom + (r - 1) * step;
        InkedLine line(inks_);
        if (r == kSpectrumRows) {
            line.add(chartGutterField(inks_, kGutter, fmtDb(top), " dBFS"), kInkPlain);
        } else if (r == floorRow) {
            line.add(chartGutterField(inks_, kGutter, fmtDb(noise), "     "), kInkPlain);
        } else {
            line.add(chartGutterField(inks_, kGutter, "", "     "), kInkPlain);
        }
        line.add(g.TreeTrunk, kInkMuted);
        // Cells are collected first so that trailing blanks can be left out.
        struct Cell {
            // Points at a glyph that outlives the row. Blank cells are recognised by comparing
            // this address with that of blank, not by comparing text.
            const std::string* glyph;
            int band;
        };
        std::vector<Cell> cells;
        cells.reserve(cols.size());
        size_t used = 0;
        static const std::string blank = " ";
        for (size_t c = 0; c < cols.size(); ++c) {
            const double d = cols[c];
            Cell cell{&blank, kInkMuted};
            if (std::isfinite(d)) {
                // With bottom -100 and step 5, a level of -62 ends in row 8. That row starts at
                // -65, so the fill is 0.6 and the glyph index is 5.
                const int topRow = std::clamp(static_cast<int>(std::ceil((d - bottom) / step)), 1, kSpectrumRows);
                if (r == topRow) {
                    const double fill = std::clamp((d - base) / step, 0.0, 1.0);
                    const int idx = std::min(8, static_cast<int>(std::floor(8 * fill + 0.5)));
                    cell = {idx == 0 ? &oneEighth : &g.Ramp[static_cast<size_t>(idx)], levelBand(d)};
                } else if (r < topRow && r > floorRow) {
                    cell = {&g.TreeTrunk, levelBand(d)};
                }
            }
            if (cell.glyph == &blank) {
                if (withHold) {
                    const double h = hold[c];
                    const double at = (h - base) / step;
                    // The hold mark needs a lead of 6 dB over the bar. The range test, open at 0
                    // and closed at 1, picks a single row even when the hold lies on a row
                    // boundary.
                    if (h >= d + 6 && at > 0 && at <= 1) {
                        cell.glyph = &g.Rule;
                    }
                }
                if (r == floorRow) {
                    cell.glyph = &g.Rule;
                }
            }
            if (cell.glyph != &blank) {
                used = c + 1;
            }
            cells.push_back(cell);
        }
        for (size_t c = 0; c < used; ++c) {
            line.add(*cells[c].glyph, cells[c].band);
        }
        out += line.text();
        out += '\n';
    }
    return out;
}

std::string SpectrumView::axis(uint64_t lo, uint64_t hi, int cols) const {
    const int w = width_ - 4 * (framed_ ? 1 : 0);
    const auto ticks = spectrumMarks(spectrumTicks(static_cast<double>(lo), static_cast<double>(hi), cols));
    std::string out =
        chartGutterField(inks_, kGutter, fmtDb(bottom), "     ") + axisRule(inks_, cols, ticks) + "\n";
    // A mark of 0 means none was asked for, and lo < hi keeps the division below from having a
    // zero divisor.
    if (mark_ != 0 && lo < hi && mark_ >= lo && mark_ <= hi) {
        // For 101.1 MHz in a band from 100 to 102 MHz over 66 columns, 36.3 is cut to column 36. A
        // mark on the upper edge would give 66, so it is held to the last column.
        const int col = std::min(cols - 1, static_cast<int>(std::trunc(static_cast<double>(mark_ - lo) /
                                                                       static_cast<double>(hi - lo) * cols)));
        out.append(static_cast<size_t>(col + kGutter), ' ');
        out += st_.glyphs().Marker;
        const std::string freq = units::FormatFrequency(mark_);
        // The 2 covers the marker and a space. When the frequency does not fit, the marker stands
        // alone.
        if (col + kGutter + 2 + static_cast<int>(freq.size()) <= w) {
            out += " " + freq;
        }
        out += '\n';
    }
    inks_.append(out, axisLabelRow(kGutter, w, ticks), kInkMuted);
    out += '\n';
    return out;
}

std::string SpectrumView::peakBlock(const std::vector<Peak>& peaks, double floor) const {
    const std::string peakLabel = st_.Pad(st_.Label("peak"), 8);
    if (peaks.empty()) {
        return peakLabel + st_.Muted("nothing above the floor; the band looks quiet") + "\n";
    }
    const Peak& p = peaks[0];
    const std::string level =
        units::FormatFrequency(p.CenterHz) + "  " + levelInk(fmtDb(p.Db), p.Db) + " dBFS";
    const std::string above = strf("%s dB above the floor", fmtDb(p.Db - floor).c_str());
    std::string out = peakLabel + level;
    // The 10 is the 8-column label plus the two spaces before the text. Too narrow a chart moves
    // the distance to its own line, indented to match the label.
    if (width_ < static_cast<int>(above.size()) + ui::Visible(level) + 10) {
        out += "\n" + std::string(8, ' ') + st_.Muted(above);
    } else {
        out += "  " + st_.Muted(above);
    }
    out += "\n";
    if (peaks.size() >= 2) {
        std::string others;
        for (size_t i = 1; i < peaks.size(); ++i) {
            if (i > 1) {
                others += ", ";
            }
            others +=
                units::FormatFrequency(peaks[i].CenterHz) + " " + levelInk(fmtDb(peaks[i].Db), peaks[i].Db);
        }
        out += st_.Pad(st_.Label("others"), 8) + st_.Truncate(others, width_ - 8) + "\n";
    }
    return out;
}

std::string SpectrumView::render(const std::vector<double>& row, uint64_t centerHz, uint64_t spanHz,
                                 const std::vector<Peak>& peaks, double floor) {
    const int cols = spectrumColumns(width_, framed_, row.size());
    const std::vector<double> levels = columnLevels(row, cols);
    // This sets noise and peak, which levelBand needs for every inked level drawn below.
    rescale(levels, floor);
    if (holdOn_) {
        updateHold(levels);
    }
    quiet = peaks.empty();

    const auto [lo, hi] = spectrumEdges(centerHz, spanHz);
    // The divisor is at least 1, so an empty row does not divide by zero. A 2.4 MHz span over 1024
    // bins gives 2343.75, shown from 2344 Hz.
    const uint64_t binHz =
        static_cast<uint64_t>(std::llround(static_cast<double>(spanHz) / std::max<double>(1, row.size())));
    const std::vector<HeaderSeg> segs{
        headerSeg("", units::FormatFrequency(centerHz)),
        headerSeg("span ", units::FormatFrequency(spanHz)),
        headerSeg("floor ", fmtDb(floor) + " dBFS"),
        headerSeg(units::FormatFrequency(lo) + " to " + units::FormatFrequency(hi), "", true),
        headerSeg(strf("%zu bins of %s", row.size(), units::FormatFrequency(binHz).c_str()), "", true),
    };
    std::string chart;
    for (const auto& line : packSegments(st_, segs, width_ - 4 * (framed_ ? 1 : 0))) {
        chart += line + "\n";
    }
    chart += chartRows(levels);
    chart += axis(lo, hi, cols);
    return chartFrame(st_, framed_, chart) + peakBlock(peaks, floor);
}

} // namespace corvane::tools::cli
