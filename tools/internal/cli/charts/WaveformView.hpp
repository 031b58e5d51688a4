#pragma once

#include "internal/cli/charts/ScopeScale.hpp"
#include "internal/cli/shell/plots/Charts.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// One finished column of the clip.
struct WaveformCol {
    bool present = false;
    uint64_t index = 0; // sample index of its first sample
    double seconds = 0; // samples counted up to its end over the sample rate
    bool open = false;  // the squelch was open at its start or during it
    double dc = 0;      // its mean
    double peak = 0;    // the largest distance from the centre line
    double peakDbfs = -120;
    double rmsDbfs = -120;
};

// The column being filled.
struct WaveformAcc {
    int n = 0;
    double sum = 0;
    double sumSquare = 0;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    uint64_t index = 0;
    bool open = false;

    bool empty() const { return n == 0; }
    void start(uint64_t firstIndex, bool squelchOpen);
    void add(double v);
    // The finished column; the DC is taken out of peak and rms when asked.
    WaveformCol column(bool removeDC, double seconds) const;
};

// What one clip picture holds.
struct WaveformFrame {
    std::vector<WaveformCol> cols; // oldest first
    std::string tap;
    std::string what;
    double seconds = 10;
    double dc = std::numeric_limits<double>::quiet_NaN();
    uint32_t fullScaleHz = 0;
    bool squelchOpen = true;
    bool squelchKnown = false;

    // Until the daemon says otherwise, audio counts as open.
    void forgetTelemetry();
};

// The clip: each column the loudest of its slice above and below a centre line, newest at the right.
class WaveformView {
public:
    WaveformView(const ui::Style& style, int width, ScopeScale scale, bool stdoutIsTerminal, double seconds);
    int columns() const;
    std::string render(const WaveformFrame& frame, double scale) const;
    // The glyph of one cell and its ink band, for row 0..7 of a column.
    std::pair<const std::string*, int> cell(const WaveformCol& col, int row, double scale) const;

private:
    ui::Style st_;
    ChartInks inks_;
    int width_;
    ScopeScale scale_;
    int gutterW_;
    bool framed_;
    double seconds_;
};

// What the auto fit is fed: the open columns' peaks, the loudest tenth left out; 0 when none.
double waveformPeak(const std::vector<WaveformCol>& cols);
double waveformTickStep(int cols, double seconds);
std::vector<AxisTick> waveformTicks(int cols, double seconds);

} // namespace corvane::tools::cli
