#pragma once

#include "internal/cli/shell/plots/Charts.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <corvane/v1/bulk.pb.h>
#include <corvane/v1/control.pb.h>
#include <corvane/v1/telemetry.pb.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

// The only scales the fit chooses, and the bounds of a pinned one; full scale is 1.
inline constexpr std::array<double, 6> kScopeScaleSteps{0.02, 0.05, 0.1, 0.2, 0.5, 1};

// The vertical scale asked for: fitted to the signal, or pinned to the amplitude of the top row.
struct ScopeScale {
    bool autoFit = true;
    double fixed = 1;

    // The widest gutter label the scale can produce ("+0.02" for auto).
    int labelWidth() const;
};

// "auto", "full" or a number from the first step to 1; the refusal is a usage error.
Result<ScopeScale> parseScopeScale(const std::string& text);
// The scale written with its sign in the shortest decimal form: "+0.2", "-1".
std::string signedScale(double scale, bool negative = false);

// The auto fit of one live view: the newest peaks in a ring, the loudest tenth left out.
class ScopeScaler {
public:
    ScopeScaler(ScopeScale scale, int size) : scale_(scale), size_(size < 1 ? 1 : size) {}
    // The scale for the frame whose largest amplitude is peak.
    double next(double peak);

private:
    ScopeScale scale_;
    int size_;
    std::vector<double> recent_;
    std::vector<double> sorted_;
    int at_ = 0;
};

// About one second of frames at that rate, at least 2.
int scalerSize(double rate);
// 20 log10 of the amplitude, never below -120 (NaN and 0 included).
double scopeDbfs(double amplitude);
// Hertz of deviation one full-scale unit stands for on the demod tap; 0 when not known.
uint32_t scopeFullScaleHz(const v1::AudioParams* params, const v1::Channel* channel);
// The row 0..rows-1 (0 at the top) of a value on that scale.
int scopeRow(int rows, double value, double scale);
// The gutter of one of the eight trace rows: the scale at the top, 0 in the middle, its negative last.
std::string scopeGutter(const ChartInks& inks, int width, int row, double scale);
// "100.0 Hz (measured 99.97 Hz, 21 dB, confidence 0.9)" for a CTCSS reading, else empty.
std::string scopeToneText(const v1::SubAudible* tone);
// "023" or "023 inverted" for a DCS reading, else empty.
std::string dcsHeader(const v1::SubAudible* tone);

} // namespace corvane::tools::cli
