/*
 * Draws one scope frame as text and holds the signal arithmetic behind it. render packs the
 * header, turns the samples into eight rows of braille or level glyphs, and adds gutter and time
 * axis. Both row builders reduce the samples to a lowest and highest value per column with
 * scopeSpan and place them with scopeRow. scopeTrigger and scopeStats are free functions that work
 * on samples before a frame is rendered. Nothing here changes between frames, so render can be
 * repeated with the same result.
 */
#include "internal/cli/charts/ScopeView.hpp"

#include "internal/cli/shell/parser/Output.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/ui/Width.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane::tools::cli {

namespace {

// scopeGutter labels rows 0, 4 and 7, so this number cannot change without it.
constexpr int kTraceRows = 8;
// Kept in ascending order, because scopeTickStep takes the first step that fits.
constexpr std::array<int, 7> kStepsMs{1, 2, 5, 10, 20, 50, 100};
// Braille dot bits by (column, row) of the 2x4 grid.
constexpr uint8_t kDots[2][4] = {{1, 2, 4, 64}, {8, 16, 32, 128}};

// Writes the three-byte form only, which is right for U+0800 to U+FFFF. The braille block lies
// inside that range: U+2801 becomes E2 A0 81.
void appendUtf8(std::string& out, char32_t cp) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
}

} // namespace

ScopeView::ScopeView(const ui::Style& style, int width, ScopeScale scale, bool stdoutIsTerminal)
    : st_(style), inks_(style), width_(width < 1 ? 80 : width), scale_(scale),
      gutterW_(scale.labelWidth() + 1) {
    // The frame costs four columns, so it is drawn only on a Unicode terminal at least 60 wide.
    framed_ = stdoutIsTerminal && style.unicode && width_ >= 60;
}

int ScopeView::columns() const {
    // Auto scale on a framed 80-column terminal leaves 80 - 6 - 4 = 70. Below 16 columns the trace
    // stops shrinking and may exceed the width.
    return std::max(16, width_ - gutterW_ - (framed_ ? 4 : 0));
}

std::optional<std::pair<float, float>> scopeSpan(const std::vector<float>& samples, int column, int columns) {
    const size_t n = samples.size();
    if (n == 0 || columns <= 0 || column < 0) {
        return std::nullopt;
    }
    // Cuts n samples into nearly equal neighbouring shares: for 10 samples in 4 columns, column 1
    // covers samples 2 to 4.
    const size_t from = n * static_cast<size_t>(column) / static_cast<size_t>(columns);
    if (from >= n) {
        return std::nullopt;
    }
    size_t to = n * (static_cast<size_t>(column) + 1) / static_cast<size_t>(columns);
    // With more columns than samples a share would come out empty, so each takes at least one
    // sample and neighbours may repeat it.
    to = std::min(std::max(to, from + 1), n);
    const auto [lo, hi] = std::minmax_element(samples.begin() + static_cast<std::ptrdiff_t>(from),
                                              samples.begin() + static_cast<std::ptrdiff_t>(to));
    return std::make_pair(*lo, *hi);
}

std::vector<std::string> ScopeView::brailleRows(const std::vector<float>& samples, double scale) const {
    const int c = columns();
    std::vector<uint8_t> cells(static_cast<size_t>(kTraceRows * c), 0);
    // A braille cell is two dots wide and four high, so the picture is 2 * c by 32 dots.
    for (int x = 0; x < 2 * c; ++x) {
        const auto span = scopeSpan(samples, x, 2 * c);
        if (!span) {
            continue;
        }
        // Rows count downward, so the highest value gives the top row and the lowest the bottom
        // one.
        const int top = scopeRow(32, span->second, scale);
        const int bottom = scopeRow(32, span->first, scale);
        for (int r = top; r <= bottom; ++r) {
            // Dot row 13 in dot column 5 falls in cell row 3, column 2, and sets bit kDots[1][1],
            // which is 16.
            cells[static_cast<size_t>((r / 4) * c + x / 2)] |= kDots[x % 2][r % 4];
        }
    }
    std::vector<std::string> rows(kTraceRows);
    for (int r = 0; r < kTraceRows; ++r) {
        // Blank cells after the last mark are dropped, while those before it are kept so that
        // later marks hold their column.
        int used = 0;
        for (int x = 0; x < c; ++x) {
            if (cells[static_cast<size_t>(r * c + x)] != 0) {
                used = x + 1;
            }
        }
        for (int x = 0; x < used; ++x) {
            appendUtf8(rows[static_cast<size_t>(r)], 0x2800 + cells[static_cast<size_t>(r * c + x)]);
        }
    }
    return rows;
}

std::vector<std::string> ScopeView::levelRows(const std::vector<float>& samples, double scale) const {
    const auto& trace = st_.glyphs().Trace;
    const int g = static_cast<int>(trace.size());
    const int c = columns();
    // Cells point at the style's own glyph strings; null marks a cell the trace does not touch.
    std::vector<std::vector<const std::string*>> grid(kTraceRows,
                                                      std::vector<const std::string*>(c, nullptr));
    for (int x = 0; x < c; ++x) {
        const auto span = scopeSpan(samples, x, c);
        if (!span) {
            continue;
        }
        const int top = scopeRow(kTraceRows * g, span->second, scale);
        const int bottom = scopeRow(kTraceRows * g, span->first, scale);
        for (int r = top / g; r <= bottom / g; ++r) {
            const int a = g * r;
            // A cell shows one glyph, so it takes the middle of the part the trace covers. With g
            // = 3 and levels 4 to 7, row 1 covers 4 to 5, m is 4 and the index is 1. Trace runs
            // from the lowest glyph to the highest, hence the reversed index.
            const int m = (std::max(a, top) + std::min(a + g - 1, bottom)) / 2;
            grid[static_cast<size_t>(r)][static_cast<size_t>(x)] =
                &trace[static_cast<size_t>(g - 1 - (m - a))];
        }
    }
    std::vector<std::string> rows(kTraceRows);
    for (int r = 0; r < kTraceRows; ++r) {
        int used = 0;
        for (int x = 0; x < c; ++x) {
            if (grid[static_cast<size_t>(r)][static_cast<size_t>(x)] != nullptr) {
                used = x + 1;
            }
        }
        for (int x = 0; x < used; ++x) {
            const std::string* cell = grid[static_cast<size_t>(r)][static_cast<size_t>(x)];
            rows[static_cast<size_t>(r)] += cell != nullptr ? *cell : " ";
        }
    }
    return rows;
}

std::string ScopeView::render(const ScopeFrame& f) const {
    std::vector<HeaderSeg> segs{
        headerSeg("", f.what),
        headerSeg("tap ", f.tap),
        headerSeg("window ", strf("%d ms", f.windowMs)),
        headerSeg("peak ", fmtDb(f.peakDbfs) + " dBFS"),
        headerSeg("rms ", fmtDb(f.rmsDbfs) + " dBFS"),
    };
    // A scale pinned to 1 is left out of the header; the gutter still shows it.
    if (scale_.autoFit || scale_.fixed != 1) {
        segs.push_back(headerSeg("scale ", strf("±%g", f.scale)));
    }
    if (f.tap == "demod" && f.fullScaleHz != 0) {
        segs.push_back(headerSeg("full scale ", "±" + formatBandwidth(f.fullScaleHz)));
    }
    if (!std::isnan(f.tuningHz)) {
        segs.push_back(headerSeg("tuning ", strf("%+.0f Hz", f.tuningHz)));
    }
    const v1::SubAudible* tone = f.tone ? &*f.tone : nullptr;
    if (std::string pl = scopeToneText(tone); !pl.empty()) {
        segs.push_back(headerSeg("PL ", pl));
    }
    if (std::string dcs = dcsHeader(tone); !dcs.empty()) {
        segs.push_back(headerSeg("DCS ", dcs));
    }
    std::string out;
    for (const auto& line : packSegments(st_, segs, width_)) {
        out += line + "\n";
    }
    if (f.muted) {
        // The one-line form is exactly 81 characters long, so anything narrower gets it in two
        // lines.
        if (width_ >= 81) {
            out += st_.Muted(
                       "squelch closed: the audio tap is muted; --tap demod shows what the detector hears") +
                   "\n";
        } else {
            out += st_.Muted("squelch closed: the audio tap is muted;") + "\n";
            out += st_.Muted("--tap demod shows what the detector hears") + "\n";
        }
    }
    // An empty Trace selects braille. levelRows divides by the number of glyphs, so it must not be
    // called without any.
    const std::vector<std::string> rows =
        st_.glyphs().Trace.empty() ? brailleRows(f.samples, f.scale) : levelRows(f.samples, f.scale);
    std::string chart;
    for (int r = 0; r < kTraceRows; ++r) {
        chart += scopeGutter(inks_, gutterW_, r, f.scale) + rows[static_cast<size_t>(r)] + "\n";
    }
    std::vector<AxisTick> ticks;
    for (const auto& t : scopeTicks(f.windowMs, columns())) {
        ticks.push_back({t.col, strf("%d ms", t.ms)});
    }
    const auto [rule, labels] = chartAxis(inks_, gutterW_, columns(), ticks);
    chart += rule + "\n" + labels + "\n";
    // Only the chart goes inside the frame; header and muted note stay above it.
    return out + chartFrame(st_, framed_, chart);
}

// Returns the index at which the window should start, never later than buffer.size() - window when
// the buffer is longer than the window. Signals that do not repeat steadily get the newest window,
// as with a free trace.
size_t scopeTrigger(const std::vector<float>& buffer, size_t window) {
    const size_t n = buffer.size();
    if (n <= window) {
        return 0;
    }
    const size_t newest = n - window;
    double sum = 0;
    for (float v : buffer) {
        sum += v;
    }
    // Crossings are taken against the mean, since a DC offset, as on the demod tap, could keep the
    // signal from ever reaching zero.
    const double mean = sum / static_cast<double>(n);
    std::vector<size_t> crossings;
    for (size_t i = 1; i < n; ++i) {
        if (buffer[i - 1] <= mean && mean < buffer[i]) {
            crossings.push_back(i);
        }
    }
    // At least four crossings, and so three intervals, are needed to judge whether the spacing is
    // steady.
    if (crossings.size() <= 3) {
        return newest;
    }
    const double period =
        static_cast<double>(crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
    if (period < 2) {
        return newest;
    }
    for (size_t i = 1; i < crossings.size(); ++i) {
        // One interval more than a tenth off the average is enough to give up: at a period of 100
        // samples, 111 fails.
        if (std::fabs(static_cast<double>(crossings[i] - crossings[i - 1]) - period) > 0.1 * period) {
            return newest;
        }
    }
    // Searches from the newest crossing back, so the picture is as fresh as it can be with a full
    // window after its start.
    for (auto it = crossings.rbegin(); it != crossings.rend(); ++it) {
        if (*it <= newest) {
            return *it;
        }
    }
    return newest;
}

ScopeStats scopeStats(const std::vector<float>& samples) {
    if (samples.empty()) {
        return {};
    }
    double peak = 0, squares = 0, sum = 0;
    for (float v : samples) {
        peak = std::max(peak, std::fabs(static_cast<double>(v)));
        // The offset is not removed first, so a constant signal reads the same in rms as in peak.
        squares += static_cast<double>(v) * v;
        sum += v;
    }
    const double n = static_cast<double>(samples.size());
    return {scopeDbfs(peak), scopeDbfs(std::sqrt(squares / n)), sum / n};
}

int scopeTickStep(int windowMs, int cols) {
    // Two columns of gap follow the longest label, which is the window's end.
    const int label = static_cast<int>(strf("%d ms", windowMs).size()) + 2;
    const int room = cols / label;
    for (int s : kStepsMs) {
        // Counts the tick at 0 and, when the step does not divide the window, the extra one at its
        // end. For 40 ms in 70 columns, 5 ms needs 9 ticks and is refused, and 10 ms needs 5 and
        // is taken.
        const int ticks = windowMs / s + 1 + (windowMs % s != 0 ? 1 : 0);
        if (ticks <= 8 && ticks <= room) {
            return s;
        }
    }
    return 100;
}

std::vector<ScopeTick> scopeTicks(int windowMs, int cols) {
    std::vector<ScopeTick> ticks;
    if (windowMs <= 0 || cols <= 0) {
        return ticks;
    }
    const int end = cols - 1;
    const int step = scopeTickStep(windowMs, cols);
    int last = -1;
    for (int ms = 0; ms < windowMs; ms += step) {
        const int c = std::min(cols - 1, static_cast<int>(static_cast<int64_t>(cols) * ms / windowMs));
        // Skips a tick that would share a column with the one before it or take the last column,
        // which is kept for the window's end.
        if (c > last && c < end) {
            ticks.push_back({ms, c});
            last = c;
        }
    }
    ticks.push_back({windowMs, end});
    return ticks;
}

} // namespace corvane::tools::cli
