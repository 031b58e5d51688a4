#pragma once

#include "internal/ui/Style.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::tools::cli {

// Ink bands of a chart cell: 0..23 the level ramp, and these named inks; any other negative is plain.
inline constexpr int kInkPlain = -1;
inline constexpr int kInkMuted = -2;
inline constexpr int kInkLabel = -3;

// (value - floor) / (top - floor) clamped to 0..1; 0 for NaN or when floor is not below top.
double rampFrac(double value, double floor, double top);
// A whole number rounded half away from zero; "-" for NaN and the infinities.
std::string fmtDb(double db);
// "-" when not above 0, "%.0f s" below a minute, else "%.0f min".
std::string fmtSeconds(double seconds);

// The escape prefixes of every ink band of one style, made once so that a cell costs no colour work.
class ChartInks {
public:
    explicit ChartInks(const ui::Style& style);
    const ui::Style& style() const { return style_; }
    // The text inked by the band (plain for an unknown band).
    void append(std::string& out, std::string_view text, int band) const;

private:
    ui::Style style_;
    std::array<std::string, 24> level_;
    std::string muted_;
    std::string label_;
    std::string reset_;
};

// A line whose cells are coloured in runs: neighbours with the same band share one escape.
class InkedLine {
public:
    explicit InkedLine(const ChartInks& inks) : inks_(&inks) {}
    void add(std::string_view text, int band);
    void flush();
    // The finished text; flushes the pending run first.
    std::string& text();

private:
    const ChartInks* inks_;
    std::string out_;
    std::string run_;
    int band_ = kInkPlain;
    bool open_ = false;
};

// One labelled item of a header line.
struct HeaderSeg {
    std::string name; // muted unless dim or inked says otherwise
    std::string value;
    bool dim = false;   // name and value both muted
    bool inked = false; // the name carries its own ink
    int width = 0;      // visible width when the texts carry escapes; 0: their byte length

    int visible() const;
    std::string render(const ui::Style& style) const;
};

// A segment whose width is counted without escapes, so inked or non-ASCII texts pack right.
HeaderSeg headerSeg(std::string name, std::string value, bool dim = false);
HeaderSeg squelchSeg(const ui::Style& style, bool open);
// The segments left to right, two blanks apart, wrapped into lines of at most width columns.
std::vector<std::string> packSegments(const ui::Style& style, const std::vector<HeaderSeg>& segs, int width);

// A labelled column of an axis (0-based plot column).
struct AxisTick {
    int col = 0;
    std::string text;
};

// A frequency tick before labelling.
struct SpectrumTick {
    uint64_t hz = 0;
    int col = 0;
};

// The chart inside the style's box (one newline after it) when framed; else unchanged.
std::string chartFrame(const ui::Style& style, bool framed, std::string_view chart);
// The label right-aligned with the muted unit after it: width - 1 columns.
std::string chartGutterField(const ChartInks& inks, int width, std::string_view label, std::string_view unit);
// The field and the edge glyph, all muted: width columns.
std::string chartGutter(const ChartInks& inks, int width, std::string_view label, std::string_view unit);
// cols + 1 rule glyphs, a tick mark at position col + 1 of every tick inside, muted.
std::string axisRule(const ChartInks& inks, int cols, const std::vector<AxisTick>& ticks);
// The tick labels centred under their columns, right of the gutter, one blank apart at least.
std::string axisLabelRow(int gutterW, int width, const std::vector<AxisTick>& ticks);
// The rule under the gutter's edge and the muted label row.
std::pair<std::string, std::string> chartAxis(const ChartInks& inks, int gutterW, int cols,
                                              const std::vector<AxisTick>& ticks);

// The band's low and high edge in Hz.
std::pair<uint64_t, uint64_t> spectrumEdges(uint64_t centerHz, uint64_t spanHz);
// The smallest of 1, 2, 2.5 and 5 times a power of ten that is at least raw; 1 when raw <= 0.
double niceStep(double raw);
// Round frequencies across lo..hi, at most nine intervals; one centre tick when none fall inside.
std::vector<SpectrumTick> spectrumTicks(double lo, double hi, int cols);
std::vector<AxisTick> spectrumMarks(const std::vector<SpectrumTick>& ticks);

// One ramp glyph per value, the whole line muted.
std::string sparkline(const ui::Style& style, const std::vector<double>& fracs);
// One ramp glyph per value, each coloured by its own level.
std::string levelSparkline(const ui::Style& style, const std::vector<double>& fracs);
// The middle of a sorted copy (the upper middle for an even count); NaN for an empty row.
double medianDb(const std::vector<double>& row);
// "45 s", "2 min", "2 min 5 s", to the nearest second.
std::string forPhrase(std::chrono::duration<double> d);

} // namespace corvane::tools::cli
