#pragma once

#include "internal/cli/charts/ScopeScale.hpp"
#include "internal/cli/shell/plots/Charts.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::tools::cli {

// What one scope picture shows.
struct ScopeFrame {
    std::vector<float> samples; // the window
    std::string tap;            // "audio" or "demod"
    int windowMs = 0;
    double scale = 1;
    double peakDbfs = -120;
    double rmsDbfs = -120;
    double tuningHz = std::numeric_limits<double>::quiet_NaN();
    uint32_t fullScaleHz = 0;
    std::string what;
    std::optional<v1::SubAudible> tone;
    bool muted = false;
};

// A labelled millisecond of the window and its trace column.
struct ScopeTick {
    int ms = 0;
    int col = 0;
};

// The triggered trace: a header, eight rows of braille (or ASCII levels) and a time axis.
class ScopeView {
public:
    ScopeView(const ui::Style& style, int width, ScopeScale scale, bool stdoutIsTerminal);
    std::string render(const ScopeFrame& frame) const;
    int columns() const;
    int gutterWidth() const { return gutterW_; }

private:
    std::vector<std::string> brailleRows(const std::vector<float>& samples, double scale) const;
    std::vector<std::string> levelRows(const std::vector<float>& samples, double scale) const;

    ui::Style st_;
    ChartInks inks_;
    int width_;
    ScopeScale scale_;
    int gutterW_;
    bool framed_;
};

// Where the drawn window starts in the buffer: a steady rising crossing of the mean, else the newest.
size_t scopeTrigger(const std::vector<float>& buffer, size_t window);
struct ScopeStats {
    double peakDbfs = -120;
    double rmsDbfs = -120;
    double mean = 0;
};
ScopeStats scopeStats(const std::vector<float>& samples);
// The lowest and highest of the samples one column covers, or none past the end.
std::optional<std::pair<float, float>> scopeSpan(const std::vector<float>& samples, int column, int columns);
int scopeTickStep(int windowMs, int cols);
std::vector<ScopeTick> scopeTicks(int windowMs, int cols);

} // namespace corvane::tools::cli
