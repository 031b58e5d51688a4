/*
 * Draws one meter frame as text: a header, vertical ladders for the frequency bands plus an rms
 * and a peak ladder, a dB scale and label rows. The constructor settles the layout once, and
 * render reads it without changing it, filling the chart row by row from the top and asking cell
 * for each ladder cell's glyph and ink. x_, the bars in render and the ladder index of centred
 * share one order, bands first, then rms, then peak, and must stay in step.
 */
#include "internal/cli/charts/LevelsView.hpp"

#include "internal/cli/charts/ScopeScale.hpp"
#include "internal/cli/shell/parser/Output.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/ui/Width.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane::tools::cli {

namespace {

constexpr std::array<double, 9> kMarks{0, -6, -12, -18, -24, -30, -40, -50, -60};
constexpr double kAlignDb = -18;
constexpr double kCapFloorDb = -60;
const std::string kBlank = " ";

} // namespace

// Callers pass labels in column order, since an earlier entry wins over a later one that collides.
// A label needs a column of at least end + 1, so one blank separates neighbours and a label at
// column 0 is dropped too.
std::string levelsTextRow(const std::vector<LevelsSeg>& labels) {
    std::string out;
    int end = 0;
    for (const auto& l : labels) {
        if (l.text.empty() || l.at < end + 1) {
            continue;
        }
        out.append(static_cast<size_t>(l.at - end), ' ');
        out += l.text;
        // Advances by the visible width, because the text's size would also count ink codes.
        end = l.at + std::max(l.width, 1);
    }
    return out;
}

int levelsHeightFor(int asked, int terminalRows, bool framed) {
    if (terminalRows <= 0) {
        return asked;
    }
    // A framed view asked for 24 rows on a 24-row terminal gets 24 - 7 - 2 = 15.
    return std::max(6, std::min(asked, terminalRows - 7 - (framed ? 2 : 0)));
}

LevelsView::LevelsView(const ui::Style& style, int width, int height, bool third, bool stdoutIsTerminal)
    : st_(style), inks_(style), width_(width < 1 ? 80 : width), height_(std::clamp(height, 6, 24)) {
    // framed_ has to be set before usable() is called, as the border takes 4 columns from the
    // width the bands and the plot are fitted to.
    framed_ = stdoutIsTerminal && style.unicode && width_ >= 60;
    bands_ = levelsBandsFor(usable(), third);
    const int n = static_cast<int>(bands_.size());
    const int p = plot();
    bool fits = false;
    // Tries wide ladders first and keeps the first pair that fits; if none does, the defaults of 2
    // and 1 stay. Ten bands with bar 3 and gap 3 need 60 - 3 + 5 + 3 + 3 + 3 = 71 columns, exactly
    // what a framed 80-column view has (80 - 4 - 5).
    for (int b : {3, 2}) {
        for (int g : {3, 2, 1}) {
            if (!fits && p >= n * (b + g) - g + 5 + b + std::max(g, 3) + b) {
                bar_ = b;
                gap_ = g;
                fits = true;
            }
        }
    }
    for (int k = 0; k < n; ++k) {
        x_.push_back(k * (bar_ + gap_));
    }
    const int rms = n * (bar_ + gap_) - gap_ + 5;
    x_.push_back(rms);
    x_.push_back(rms + bar_ + std::max(gap_, 3));
}

int LevelsView::plot() const {
    return std::max(20, usable() - kGutter);
}

int LevelsView::markRow(double db) const {
    // Rounding up gives a level on a row boundary to the row below it, matching the top-inclusive
    // cap test in cell: with 10 rows, a fraction of 0.5 gives row 5, which spans 0.4 to 0.5. The
    // clamp keeps fraction 0 on the bottom row.
    const int row = height_ - static_cast<int>(std::ceil(levelsFrac(db) * height_));
    return std::clamp(row, 0, height_ - 1);
}

std::pair<const std::string*, int> LevelsView::cell(const LevelsBar& b, double top, double bottom) const {
    const auto& g = st_.glyphs();
    const double capAt = levelsFrac(b.cap);
    // A cap replaces the fill in its cell, and one at or below the floor of the scale is not
    // drawn.
    if (b.cap > kCapFloorDb && capAt > bottom && capAt <= top) {
        return {&g.RuleHeavy, kInkLabel};
    }
    double fill = (levelsFrac(b.db) - bottom) * height_;
    // NaN is caught first because clamp would let it through to the integer cast below.
    fill = std::isnan(fill) ? 0 : std::clamp(fill, 0.0, 1.0);
    const int m = static_cast<int>(g.Ramp.size());
    const int idx = std::min(m - 1, static_cast<int>(std::trunc((m - 1) * fill + 0.5)));
    if (idx == 0) {
        return {&g.BarEmpty, kInkMuted};
    }
    // The ink follows the row's place on the scale, not the bar's level: with 10 rows the top one
    // gets trunc(23 * 0.95) = 21 and the bottom one 1.
    return {&g.Ramp[static_cast<size_t>(idx)], static_cast<int>(std::trunc(23 * (bottom + top) / 2))};
}

LevelsSeg LevelsView::centred(size_t ladder, const std::string& text, bool muted) const {
    // Measured before inking, so that colour codes don't pull the label off centre.
    const int len = static_cast<int>(text.size());
    LevelsSeg s;
    s.at = std::max(kGutter, x_[ladder] + bar_ / 2 - len / 2 + kGutter);
    s.text = muted ? st_.Muted(text) : text;
    s.width = len;
    return s;
}

std::vector<std::string> LevelsView::labels(const LevelsFrame& f) const {
    const size_t n = bands_.size();
    std::vector<LevelsSeg> one;
    for (size_t i = 0; i < n; ++i) {
        one.push_back(centred(i, levelsBandLabel(bands_[i].centerHz), true));
    }
    const int lastEnd = x_[n - 1] + bar_;
    if (x_[n] >= lastEnd + 3) {
        // The 6 is the gutter of 5 plus one blank, as x_ counts from the plot's edge and labels
        // from the view's.
        one.push_back({lastEnd + 6, st_.Muted("Hz"), 2});
    }
    if (usable() < 60) {
        one.push_back(centred(n, fmtDb(f.rmsDb), false));
        one.push_back(centred(n + 1, fmtDb(f.peakDb), false));
        return {levelsTextRow(one)};
    }
    one.push_back(centred(n, "rms", true));
    one.push_back(centred(n + 1, "peak", true));
    std::vector<LevelsSeg> two{centred(n, fmtDb(f.rmsDb), false), centred(n + 1, fmtDb(f.peakDb), false)};
    const int peakEnd = x_[n + 1] + bar_;
    // The unit starts 6 columns past the ladder and is 4 wide, hence the 10.
    if (usable() >= peakEnd + 10) {
        two.push_back({peakEnd + 6, st_.Muted("dBFS"), 4});
    }
    return {levelsTextRow(one), levelsTextRow(two)};
}

std::string LevelsView::render(const LevelsFrame& f) const {
    // f.bands must hold one bar for each entry of bands_, or the rms and peak bars land on the
    // wrong ladders.
    std::vector<LevelsBar> bars = f.bands;
    bars.push_back(f.rms);
    bars.push_back(f.peak);
    if (f.squelchKnown && !f.squelchOpen) {
        for (auto& b : bars) {
            // Only the ladders are reset; the numbers that labels prints come straight from the
            // frame.
            b = LevelsBar{};
        }
    }

    std::vector<HeaderSeg> segs{headerSeg("", f.what),
                                headerSeg("tap ", f.tap == v1::TAP_DEMOD ? "demod" : "audio")};
    if (f.tap == v1::TAP_DEMOD && f.fullScaleHz != 0) {
        segs.push_back(headerSeg("full scale ", "±" + formatBandwidth(f.fullScaleHz)));
    }
    if (f.squelchKnown) {
        segs.push_back(squelchSeg(st_, f.squelchOpen));
    }
    if (f.level) {
        segs.push_back(headerSeg("radio peak ", strf("%.1f dBFS", f.level->peak_dbfs())));
    }
    if (f.tone && f.tone->kind() == v1::SUB_AUDIBLE_CTCSS) {
        const double hz = f.tone->standard_tone_hz() != 0 ? f.tone->standard_tone_hz() : f.tone->tone_hz();
        if (!std::isnan(hz) && hz != 0) {
            segs.push_back(headerSeg("PL ", strf("%.1f Hz", hz)));
        }
    }
    if (std::string dcs = dcsHeader(f.tone ? &*f.tone : nullptr); !dcs.empty()) {
        segs.push_back(headerSeg("DCS ", dcs));
    }
    std::string out;
    for (const auto& line : packSegments(st_, segs, width_)) {
        out += line + "\n";
    }

    std::string chart;
    const int p = plot();
    std::vector<LevelsSeg> overs;
    const std::string over = st_.Err("OVER");
    if (f.level) {
        if (f.over > Seconds{0}) {
            overs.push_back({kGutter, over, 4});
        }
    } else {
        for (size_t i = 0; i < bars.size(); ++i) {
            if (bars[i].over > Seconds{0}) {
                // Ladders 3 columns apart are closer than the word is wide, so levelsTextRow drops
                // the second of two neighbouring marks. The min keeps the word inside the plot.
                overs.push_back({kGutter + std::min(x_[i], p - 4), over, 4});
            }
        }
    }
    if (std::string row = levelsTextRow(overs); !row.empty()) {
        chart += row + "\n";
    }

    const int rowWidth = std::min(p, x_.back() + bar_);
    const int alignRow = markRow(kAlignDb);
    std::vector<std::pair<const std::string*, int>> cells(static_cast<size_t>(rowWidth));
    for (int r = 0; r < height_; ++r) {
        const double bottom = static_cast<double>(height_ - r - 1) / height_;
        const double top = static_cast<double>(height_ - r) / height_;
        for (int c = 0; c < rowWidth; ++c) {
            // The dashed alignment line is laid down first and the ladders overwrite it, so it
            // shows only between them.
            cells[static_cast<size_t>(c)] = r == alignRow && c % 2 == 0
                                                ? std::pair{&st_.glyphs().Rule, kInkMuted}
                                                : std::pair{&kBlank, kInkPlain};
        }
        for (size_t i = 0; i < bars.size(); ++i) {
            for (int c = x_[i]; c < x_[i] + bar_ && c < rowWidth; ++c) {
                cells[static_cast<size_t>(c)] = cell(bars[i], top, bottom);
            }
        }
        size_t used = 0;
        for (size_t c = 0; c < cells.size(); ++c) {
            // Blanks are recognised by address, not content, so an empty cell has to point at
            // kBlank for trailing blanks to be trimmed.
            if (cells[c].first != &kBlank) {
                used = c + 1;
            }
        }
        std::string label;
        // On a short chart several marks fall on one row; the list runs from loud to quiet, so the
        // loudest is printed.
        for (double mark : kMarks) {
            if (markRow(mark) == r) {
                label = fmtDb(mark);
                break;
            }
        }
        InkedLine line(inks_);
        line.add(chartGutter(inks_, kGutter, label, " "), kInkPlain);
        for (size_t c = 0; c < used; ++c) {
            line.add(*cells[c].first, cells[c].second);
        }
        chart += line.text() + "\n";
    }
    const size_t n = bands_.size();
    const std::vector<AxisTick> ticks{{x_[n] + bar_ / 2, ""}, {x_[n + 1] + bar_ / 2, ""}};
    chart += std::string(4, ' ') + axisRule(inks_, std::min(p, rowWidth + 3), ticks) + "\n";
    for (const auto& l : labels(f)) {
        chart += l + "\n";
    }
    return out + chartFrame(st_, framed_, chart);
}

} // namespace corvane::tools::cli
