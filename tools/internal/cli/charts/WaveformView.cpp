/*
 * Turns audio samples into clip columns and a frame of columns into a text picture with header,
 * chart and time axis. The accumulator reduces a slice to its extremes, mean and power. The view
 * then draws each finished column symmetrically about the centre line, eight text rows high with
 * two half rows in each. The free functions choose the level that feeds the automatic scale and
 * place the time ticks.
 */
#include "internal/cli/charts/WaveformView.hpp"

#include "internal/cli/shell/parser/Output.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/ui/Width.hpp"
#include "pkg/units/Number.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane::tools::cli {

namespace {

constexpr int kWaveRows = 8;
// Two half rows to each text row. It must stay twice kWaveRows, because cell maps row r to half
// rows 2r and 2r + 1.
constexpr int kHalfRows = 16;
constexpr std::array<double, 7> kStepsS{1, 2, 5, 10, 15, 30, 60};
// An object with static lifetime, because cell returns a pointer to its glyph.
const std::string kWaveBlank = " ";

} // namespace

void WaveformAcc::start(uint64_t firstIndex, bool squelchOpen) {
    *this = WaveformAcc{};
    index = firstIndex;
    open = squelchOpen;
}

void WaveformAcc::add(double v) {
    ++n;
    sum += v;
    sumSquare += v * v;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
}

// An empty accumulator gives an absent column, which also keeps the division by n away from zero.
// The mean is reported as dc even when it is not removed.
WaveformCol WaveformAcc::column(bool removeDC, double seconds) const {
    WaveformCol c;
    if (n == 0) {
        return c;
    }
    const double mean = sum / n;
    const double offset = removeDC ? mean : 0;
    c.present = true;
    c.index = index;
    c.seconds = seconds;
    c.open = open;
    c.dc = mean;
    c.peak = std::max(hi - offset, offset - lo);
    c.peakDbfs = scopeDbfs(c.peak);
    // Expands the mean of (v - offset) squared, so no second pass over the samples is needed.
    // Samples 0.5 and 0.1 with DC removed have mean 0.3, and 0.13 - 0.3 * 0.3 = 0.04 gives an rms
    // of 0.2. Rounding can push a flat signal slightly below zero, hence the lower bound before
    // the root.
    c.rmsDbfs = scopeDbfs(std::sqrt(std::max(0.0, sumSquare / n - offset * (2 * mean - offset))));
    return c;
}

void WaveformFrame::forgetTelemetry() {
    squelchOpen = true;
    squelchKnown = false;
}

WaveformView::WaveformView(const ui::Style& style, int width, ScopeScale scale, bool stdoutIsTerminal,
                           double seconds)
    : st_(style), inks_(style), width_(width < 1 ? 80 : width), scale_(scale),
      gutterW_(scale.labelWidth() + 1), seconds_(seconds) {
    framed_ = stdoutIsTerminal && style.unicode && width_ >= 60;
}

int WaveformView::columns() const {
    // At width 80 with a gutter of 6 and a frame, 80 - 6 - 4 - 1 leaves 69. The final 1 is the
    // vertical line render adds at the right edge.
    return std::max(16, width_ - gutterW_ - (framed_ ? 4 : 0) - 1);
}

std::pair<const std::string*, int> WaveformView::cell(const WaveformCol& col, int row, double scale) const {
    const auto& g = st_.glyphs();
    if (!col.present || !col.open) {
        return {&kWaveBlank, kInkPlain};
    }
    const int top = scopeRow(kHalfRows, col.peak, scale);
    const int bottom = scopeRow(kHalfRows, -col.peak, scale);
    if (bottom - top > 1) {
        // With top 5 and bottom 10, row 2 covers half rows 4 and 5 and gets the lower block, rows
        // 3 and 4 are full, and row 5 gets the upper block.
        const bool upper = top <= 2 * row && 2 * row <= bottom;
        const bool lower = top <= 2 * row + 1 && 2 * row + 1 <= bottom;
        const int band = static_cast<int>(std::trunc(23 * std::min(1.0, std::max(0.0, col.peak / scale))));
        if (upper && lower) {
            return {&g.BarFull, band};
        }
        if (upper) {
            return {&g.BlockTop, band};
        }
        if (lower) {
            return {&g.BlockBottom, band};
        }
        return {&kWaveBlank, kInkPlain};
    }
    // An open column too quiet for a bar shows the centre rule, which sets silence apart from a
    // closed squelch.
    if (row == scopeRow(kHalfRows, 0, scale) / 2) {
        return {&g.Rule, kInkMuted};
    }
    return {&kWaveBlank, kInkPlain};
}

std::string WaveformView::render(const WaveformFrame& f, double scale) const {
    std::vector<HeaderSeg> segs{headerSeg("", f.what), headerSeg("tap ", f.tap),
                                headerSeg("", strf("%g s", f.seconds))};
    if (scale_.autoFit || scale_.fixed != 1) {
        segs.push_back(headerSeg("scale ", strf("±%g", scale)));
    }
    if (f.tap == "demod" && f.fullScaleHz != 0) {
        segs.push_back(headerSeg("full scale ", "±" + formatBandwidth(f.fullScaleHz)));
    }
    if (!std::isnan(f.dc)) {
        segs.push_back(headerSeg("dc removed ", strf("%+.3f", f.dc)));
    }
    if (f.squelchKnown) {
        segs.push_back(squelchSeg(st_, f.squelchOpen));
    }
    std::string out;
    for (const auto& line : packSegments(st_, segs, width_)) {
        out += line + "\n";
    }
    const int c = columns();
    std::string chart;
    for (int r = 0; r < kWaveRows; ++r) {
        InkedLine line(inks_);
        line.add(scopeGutter(inks_, gutterW_, r, scale), kInkPlain);
        for (int x = 0; x < c; ++x) {
            const WaveformCol empty;
            // A frame with fewer columns than the chart is padded with blanks on the right.
            // Columns beyond the chart are not drawn, and those would be the newest.
            const WaveformCol& col =
                static_cast<size_t>(x) < f.cols.size() ? f.cols[static_cast<size_t>(x)] : empty;
            const auto [glyph, band] = cell(col, r, scale);
            line.add(*glyph, band);
        }
        line.add(st_.glyphs().TreeTrunk, kInkLabel);
        chart += line.text() + "\n";
    }
    const auto [rule, labels] = chartAxis(inks_, gutterW_, c, waveformTicks(c, f.seconds));
    chart += rule + "\n" + labels + "\n";
    return out + chartFrame(st_, framed_, chart);
}

double waveformPeak(const std::vector<WaveformCol>& cols) {
    std::vector<double> peaks;
    for (const auto& c : cols) {
        if (c.present && c.open) {
            peaks.push_back(c.peak);
        }
    }
    if (peaks.empty()) {
        return 0;
    }
    std::sort(peaks.begin(), peaks.end());
    const int n = static_cast<int>(peaks.size());
    // With 20 peaks the loudest 2 are skipped and index 17 is returned. With a single peak the
    // index works out at -1 and is clamped to 0.
    return peaks[static_cast<size_t>(std::clamp(n - (n + 9) / 10 - 1, 0, n - 1))];
}

// Picks the smallest step giving at most eight ticks whose labels fit. Ten seconds over 60 columns
// allows 60 / 7 = 8 labels: a step of 1 needs 11 ticks, a step of 2 needs 6, so 2 is chosen.
double waveformTickStep(int cols, double seconds) {
    const int label = static_cast<int>(strf("-%g s", seconds).size()) + 2;
    for (double s : kStepsS) {
        const double ticks = std::trunc(seconds / s) + 1;
        if (ticks <= 8 && ticks <= cols / label) {
            return s;
        }
    }
    return 60;
}

std::vector<AxisTick> waveformTicks(int cols, double seconds) {
    std::vector<AxisTick> ticks;
    // The negated comparison turns away NaN along with zero and negative lengths.
    if (!(seconds > 0) || cols <= 0) {
        return ticks;
    }
    const double s = waveformTickStep(cols, seconds);
    const int k = static_cast<int>(std::trunc(seconds / s));
    int last = -1;
    for (int n = k; n >= 0; --n) {
        const int col = static_cast<int>(units::roundHalfAway((1 - n * s / seconds) * (cols - 1)));
        // Ticks that round onto a column already taken are dropped, which keeps the columns
        // strictly rising.
        if (col > last) {
            ticks.push_back({col, strf("-%g s", n * s)});
            last = col;
        }
    }
    return ticks;
}

} // namespace corvane::tools::cli
