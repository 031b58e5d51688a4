/*
 * Turns a spectrum row into one band level and a level into a meter height. Both BandLevelDB
 * overloads go through one template, so float and double rows follow the same steps: add bin
 * powers in linear units, correct for the window, return to dB and apply the floor.
 */
#include "pkg/corvane/MeterLevels.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace corvane::tools {
namespace {

constexpr double kFloorDB = -120;
constexpr double kWindowENBW = 1.5;

double floored(double db) {
    return std::isnan(db) || db < kFloorDB ? kFloorDB : db;
}

template <typename Level>
double bandLevel(std::span<const Level> row, double binHz, double loHz, double hiHz, double centreHz) {
    if (row.empty() || !(binHz > 0) || !std::isfinite(binHz)) {
        return kFloorDB;
    }
    const double count = static_cast<double>(row.size());
    // With 10 Hz bins, the band [15, 35) starts at ceil(1.5) = 2 and takes bins 2 and 3.
    const double first = std::max(0.0, std::ceil(loHz / binHz));
    double sum = 0;
    bool any = false;
    // Checked before the cast, since converting a double too large for size_t is undefined.
    if (first < count) {
        for (auto i = static_cast<std::size_t>(first);
             i < row.size() && static_cast<double>(i) * binHz < hiHz; ++i) {
            sum += std::pow(10.0, static_cast<double>(row[i]) / 10);
            any = true;
        }
    }
    if (!any) {
        const double k = std::round(centreHz / binHz); // halves away from zero
        // Written as a negation so that NaN is refused as well.
        if (!(k >= 0) || k >= count) {
            return kFloorDB;
        }
        sum = std::pow(10.0, static_cast<double>(row[static_cast<std::size_t>(k)]) / 10);
    }
    return floored(10 * std::log10(sum / kWindowENBW));
}

} // namespace

double BandLevelDB(std::span<const float> row, double binHz, double loHz, double hiHz, double centreHz) {
    return bandLevel(row, binHz, loHz, hiHz, centreHz);
}

double BandLevelDB(std::span<const double> row, double binHz, double loHz, double hiHz, double centreHz) {
    return bandLevel(row, binHz, loHz, hiHz, centreHz);
}

double MeterFraction(double db) {
    if (std::isnan(db)) {
        return 0;
    }
    // Both slopes meet at -24 dB, at 3.6 / 7.6; 0 dB gives 7.6 / 7.6 = 1 and -60 dB gives 0.
    const double step = db >= -24 ? 6 : 10;
    const double f = ((db + 24) / step + 3.6) / 7.6;
    return f <= 0 ? 0 : std::min(f, 1.0);
}

} // namespace corvane::tools
