#pragma once

#include "internal/cli/charts/LevelBands.hpp"
#include "internal/cli/shell/plots/Charts.hpp"

#include <string>
#include <vector>

namespace corvane::tools::cli {

// One label on a text row, placed at a column of the view.
struct LevelsSeg {
    int at = 0;
    std::string text; // possibly inked
    int width = 0;    // visible columns
};

// The labels left to right, a label that would touch or overlap the previous one dropped.
std::string levelsTextRow(const std::vector<LevelsSeg>& labels);

// The meter's picture: LED ladders per band and a master rms and peak pair, on a meter scale.
class LevelsView {
public:
    static constexpr int kGutter = 5;

    LevelsView(const ui::Style& style, int width, int height, bool third, bool stdoutIsTerminal);
    std::string render(const LevelsFrame& frame) const;
    // The ladder row of a level, 0 at the top.
    int markRow(double db) const;

    const std::vector<LevelsBand>& bands() const { return bands_; }
    int height() const { return height_; }
    int bar() const { return bar_; }
    int gap() const { return gap_; }
    // First column of each band ladder, then of the rms and the peak ladder, from the plot's edge.
    const std::vector<int>& x() const { return x_; }
    bool framed() const { return framed_; }

private:
    std::pair<const std::string*, int> cell(const LevelsBar& bar, double top, double bottom) const;
    LevelsSeg centred(size_t ladder, const std::string& text, bool muted) const;
    std::vector<std::string> labels(const LevelsFrame& frame) const;
    int plot() const;
    int usable() const { return width_ - (framed_ ? 4 : 0); }

    ui::Style st_;
    ChartInks inks_;
    int width_;
    int height_;
    bool framed_;
    std::vector<LevelsBand> bands_;
    int bar_ = 2;
    int gap_ = 1;
    std::vector<int> x_;
};

// The ladder height fitted to a terminal of that many rows (0: unknown).
int levelsHeightFor(int asked, int terminalRows, bool framed);

} // namespace corvane::tools::cli
