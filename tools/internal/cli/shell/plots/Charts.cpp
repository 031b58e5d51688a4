/*
 * Builds the text pieces of terminal charts: coloured cells, header lines, gutters, axes,
 * frequency ticks and sparklines. ChartInks takes a style's escapes apart once, and InkedLine, the
 * gutters and the axis functions write through it. For a frequency axis, spectrumTicks picks the
 * positions, spectrumMarks words them and chartAxis lays out rule and labels. Units and tick
 * labels are measured in bytes, so they have to be ASCII to line up. The one state that outlives a
 * call is the per-thread ink cache in levelSparkline.
 */
#include "internal/cli/shell/plots/Charts.hpp"

#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/ui/Width.hpp"
#include "pkg/units/Frequency.hpp"
#include "pkg/units/Number.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace corvane::tools::cli {

namespace {

// NaN first, then the numbers in order (-inf before the rest), so every value takes part.
bool lessDb(double a, double b) {
    // NaN ranks below every number but not below another NaN, which keeps this a strict weak
    // ordering. std::nth_element needs one, and plain < is none once a row mixes NaN with numbers.
    if (std::isnan(a)) {
        return !std::isnan(b);
    }
    if (std::isnan(b)) {
        return false;
    }
    return a < b;
}

// The escape before a sentinel the ink wraps, and the one after it.
std::pair<std::string, std::string> splitInk(const std::string& inked) {
    // The first x found is taken as the sentinel, so the opening escape must not contain one. A
    // style that adds no colour returns the bare x, which splits into two empty strings.
    const size_t at = inked.find('x');
    if (at == std::string::npos) {
        return {};
    }
    return {inked.substr(0, at), inked.substr(at + 1)};
}

// The sparkline rule: non-zero shows at least the first glyph; values above 1 are 1.
double sparkValue(double x) {
    if (!(x > 0)) {
        return 0;
    }
    return x < 0.125 ? 0.125 : std::min(x, 1.0);
}

// Rounds to the nearest of n glyphs: with n = 8, x = 0.125 gives 1.375 and so index 1, and x = 1
// gives 7. Callers use the result as an unsigned index, so the ramp must not be empty.
int sparkIndex(double x, int n) {
    return std::min(n - 1, static_cast<int>(std::floor((n - 1) * x + 0.5)));
}

} // namespace

double rampFrac(double value, double floor, double top) {
    // The negated comparison also catches a NaN limit and rules out dividing by zero. With finite
    // limits, -inf ends as 0 and +inf as 1.
    if (std::isnan(value) || !(floor < top)) {
        return 0;
    }
    return std::clamp((value - floor) / (top - floor), 0.0, 1.0);
}

std::string fmtDb(double db) {
    if (!std::isfinite(db)) {
        return "-";
    }
    return strf("%.0f", units::roundHalfAway(db) + 0.0); // + 0.0: no "-0"
}

std::string fmtSeconds(double seconds) {
    if (!(seconds > 0)) {
        return "-";
    }
    if (seconds < 60) {
        return strf("%.0f s", seconds);
    }
    return strf("%.0f min", seconds / 60);
}

ChartInks::ChartInks(const ui::Style& style) : style_(style) {
    std::string suffix;
    for (int b = 0; b < 24; ++b) {
        std::tie(level_[static_cast<size_t>(b)], suffix) = splitInk(style.Level("x", rampFrac(b, 0, 23)));
        if (!suffix.empty()) {
            reset_ = suffix;
        }
    }
    // Just the opening escapes are kept: append closes these inks with the reset taken from the
    // level bands.
    muted_ = splitInk(style.Muted("x")).first;
    label_ = splitInk(style.Label("x")).first;
}

void ChartInks::append(std::string& out, std::string_view text, int band) const {
    const std::string* prefix = nullptr;
    if (band >= 0 && band < 24) {
        prefix = &level_[static_cast<size_t>(band)];
    } else if (band == kInkMuted) {
        prefix = &muted_;
    } else if (band == kInkLabel) {
        prefix = &label_;
    }
    if (prefix == nullptr || prefix->empty() || text.empty()) {
        out += text;
        return;
    }
    out += *prefix;
    out += text;
    out += reset_;
}

void InkedLine::add(std::string_view text, int band) {
    // The pending run goes out before band_ changes, since flush inks it with band_. Adding a and
    // b in band 3, then c in band 7, writes ab under one escape and leaves c pending.
    if (open_ && band != band_) {
        flush();
    }
    band_ = band;
    open_ = true;
    run_ += text;
}

void InkedLine::flush() {
    if (!open_) {
        return;
    }
    inks_->append(out_, run_, band_);
    run_.clear();
    open_ = false;
}

std::string& InkedLine::text() {
    flush();
    return out_;
}

int HeaderSeg::visible() const {
    return width > 0 ? width : static_cast<int>(name.size() + value.size());
}

std::string HeaderSeg::render(const ui::Style& style) const {
    if (dim) {
        return style.Muted(name + value);
    }
    if (inked) {
        return name + value;
    }
    return style.Muted(name) + value;
}

HeaderSeg headerSeg(std::string name, std::string value, bool dim) {
    HeaderSeg s;
    s.width = ui::Visible(name) + ui::Visible(value);
    s.name = std::move(name);
    s.value = std::move(value);
    s.dim = dim;
    return s;
}

HeaderSeg squelchSeg(const ui::Style& style, bool open) {
    HeaderSeg s;
    s.name = "squelch ";
    s.value = open ? style.Ok("open") : style.Warn("closed");
    // Eight columns for the name plus four for open or six for closed, leaving out escapes from Ok
    // and Warn.
    s.width = open ? 12 : 14;
    return s;
}

std::vector<std::string> packSegments(const ui::Style& style, const std::vector<HeaderSeg>& segs, int width) {
    std::vector<std::string> lines;
    std::string line;
    int w = 0;
    for (const auto& seg : segs) {
        const int v = seg.visible();
        // The first segment of a line is taken whatever its width, so an oversized one stands
        // alone, uncut. At width 20, segments of 10 and 8 share a line (10 + 2 + 8) and a
        // following 12 wraps.
        if (line.empty()) {
            line = seg.render(style);
            w = v;
        } else if (w + 2 + v > width) {
            lines.push_back(std::move(line));
            line = seg.render(style);
            w = v;
        } else {
            line += "  ";
            line += seg.render(style);
            w += v + 2;
        }
    }
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string chartFrame(const ui::Style& style, bool framed, std::string_view chart) {
    if (!framed) {
        return std::string(chart);
    }
    while (!chart.empty() && chart.back() == '\n') {
        chart.remove_suffix(1);
    }
    return style.Box(chart) + "\n";
}

std::string chartGutterField(const ChartInks& inks, int width, std::string_view label,
                             std::string_view unit) {
    // The last column is left for the edge glyph. With width 8, label -40 and a three-byte unit,
    // room is 4 and pad 1, giving 7 columns. A label wider than room is not cut.
    const int room = width - static_cast<int>(unit.size()) - 1;
    std::string out;
    const int pad = room - ui::Visible(label);
    if (pad > 0) {
        out.append(static_cast<size_t>(pad), ' ');
    }
    out += label;
    inks.append(out, unit, kInkMuted);
    return out;
}

std::string chartGutter(const ChartInks& inks, int width, std::string_view label, std::string_view unit) {
    const int room = width - static_cast<int>(unit.size()) - 1;
    std::string plain;
    const int pad = room - ui::Visible(label);
    if (pad > 0) {
        plain.append(static_cast<size_t>(pad), ' ');
    }
    plain += label;
    plain += unit;
    plain += inks.style().glyphs().TreeTrunk;
    std::string out;
    inks.append(out, plain, kInkMuted);
    return out;
}

std::string axisRule(const ChartInks& inks, int cols, const std::vector<AxisTick>& ticks) {
    const auto& g = inks.style().glyphs();
    std::vector<bool> marked(static_cast<size_t>(std::max(cols + 1, 0)), false);
    for (const auto& t : ticks) {
        // Cell 0 lies under the gutter's edge, so plot column c is cell c + 1. With 10 columns a
        // tick at 9 marks the last cell and one at 10 is dropped.
        if (t.col + 1 >= 0 && t.col + 1 < cols + 1) {
            marked[static_cast<size_t>(t.col + 1)] = true;
        }
    }
    std::string rule;
    for (bool m : marked) {
        rule += m ? g.TreeTrunk : g.Rule;
    }
    std::string out;
    inks.append(out, rule, kInkMuted);
    return out;
}

std::string axisLabelRow(int gutterW, int width, const std::vector<AxisTick>& ticks) {
    std::string row;
    for (const auto& t : ticks) {
        const int len = static_cast<int>(t.text.size());
        int start = gutterW + t.col - len / 2;
        if (start < gutterW) {
            start = gutterW;
        }
        if (start + len > width) {
            start = width - len;
        }
        // A label that would touch the one before it is dropped, not shifted, so ticks must come
        // in ascending column order. The second test drops a label wider than the plot.
        if (start < static_cast<int>(row.size()) + 1 || start < gutterW) {
            continue;
        }
        row.append(static_cast<size_t>(start) - row.size(), ' ');
        row += t.text;
    }
    return row;
}

std::pair<std::string, std::string> chartAxis(const ChartInks& inks, int gutterW, int cols,
                                              const std::vector<AxisTick>& ticks) {
    std::string rule(static_cast<size_t>(std::max(gutterW - 1, 0)), ' ');
    rule += axisRule(inks, cols, ticks);
    std::string labels;
    inks.append(labels, axisLabelRow(gutterW, gutterW + cols, ticks), kInkMuted);
    return {rule, labels};
}

std::pair<uint64_t, uint64_t> spectrumEdges(uint64_t centerHz, uint64_t spanHz) {
    // Worked out in double because unsigned subtraction would wrap when half the span exceeds the
    // centre: 1000000 with span 3000000 gives -500000, returned as 0.
    const double lo = static_cast<double>(centerHz) - static_cast<double>(spanHz) / 2;
    return {lo > 0 ? static_cast<uint64_t>(lo) : 0, centerHz + spanHz / 2};
}

double niceStep(double raw) {
    if (!(raw > 0)) {
        return 1;
    }
    // For raw 230000 the power is 100000 and 2.5 is the first factor to reach it: 250000. For
    // 700000 even 5 falls short, so the result is 1000000.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0}) {
        if (m * power >= raw) {
            return m * power;
        }
    }
    return 10 * power;
}

std::vector<SpectrumTick> spectrumTicks(double lo, double hi, int cols) {
    std::vector<SpectrumTick> ticks;
    const double span = hi - lo;
    if (!(span > 0) || cols < 1) {
        return ticks;
    }
    const int room = std::max(
        1,
        cols / static_cast<int>(units::FormatFrequency(static_cast<uint64_t>(std::max(hi, 0.0))).size() + 2));
    const double step = niceStep(span / std::min(room, 9));
    // Starts at the first multiple of step not below lo. From 99000000 to 101000000 with step
    // 500000 and 80 columns, ticks fall on columns 0, 20, 40 and 60; the one at hi would be column
    // 80, outside the plot.
    for (double f = std::ceil(lo / step) * step; f <= hi; f += step) {
        const double col = std::floor(cols * (f - lo) / span);
        if (col >= 0 && col < cols) {
            ticks.push_back({static_cast<uint64_t>(std::llround(f)), static_cast<int>(col)});
        }
    }
    // Happens when the step jumps over the band: for 101 to 104 with one interval the step is 5,
    // and its first multiple, 105, is past the end.
    if (ticks.empty()) {
        ticks.push_back({static_cast<uint64_t>(std::llround((lo + hi) / 2)), cols / 2});
    }
    return ticks;
}

std::vector<AxisTick> spectrumMarks(const std::vector<SpectrumTick>& ticks) {
    std::vector<AxisTick> marks;
    marks.reserve(ticks.size());
    for (const auto& t : ticks) {
        marks.push_back({t.col, units::FormatFrequency(t.hz)});
    }
    return marks;
}

std::string sparkline(const ui::Style& style, const std::vector<double>& fracs) {
    const auto& ramp = style.glyphs().Ramp;
    const int n = static_cast<int>(ramp.size());
    std::string glyphs;
    for (double x : fracs) {
        glyphs += ramp[static_cast<size_t>(sparkIndex(sparkValue(x), n))];
    }
    return style.Muted(glyphs);
}

std::string levelSparkline(const ui::Style& style, const std::vector<double>& fracs) {
    const auto& ramp = style.glyphs().Ramp;
    const int n = static_cast<int>(ramp.size());
    // The meter lines call this for every reading: keep the inks of the last style.
    thread_local std::optional<ChartInks> inks;
    if (!inks || !(inks->style() == style)) {
        inks.emplace(style);
    }
    InkedLine line(*inks);
    for (double raw : fracs) {
        const double x = sparkValue(raw);
        // Zero stays uncoloured. The lowest non-zero value, 0.125, lands in band 2 and 1.0 in band
        // 23, so the band stays inside the ramp.
        line.add(ramp[static_cast<size_t>(sparkIndex(x, n))],
                 x == 0 ? kInkPlain : static_cast<int>(std::floor(23 * x)));
    }
    return std::move(line.text());
}

double medianDb(const std::vector<double>& row) {
    if (row.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    std::vector<double> copy(row);
    const auto mid = copy.begin() + static_cast<std::ptrdiff_t>(copy.size() / 2);
    // Works on the copy because it reorders its input. NaN counts as lowest here, so a row that is
    // mostly NaN has a NaN median.
    std::nth_element(copy.begin(), mid, copy.end(), lessDb);
    return *mid;
}

std::string forPhrase(std::chrono::duration<double> d) {
    // Rounding comes before the split into units, so 59.6 becomes 60 and reads 1 min, not 60 s.
    const auto total = static_cast<long long>(units::roundHalfAway(d.count()));
    if (total < 60) {
        return strf("%lld s", total);
    }
    if (total % 60 == 0) {
        return strf("%lld min", total / 60);
    }
    return strf("%lld min %lld s", total / 60, total % 60);
}

} // namespace corvane::tools::cli
