/*
 * Reduces rows of FFT levels to a few figures: a median, peaks, a squelch level, a per-bin maximum
 * and a slowly moving floor. The median is the base: strongest adds a margin to it and hands the
 * sum to loudestBins, and autoSquelch scales it to a channel's width. Those functions keep nothing
 * between calls. MaxHold and HeldFloor carry state from row to row, so rows must reach them in the
 * order they were taken.
 */
#include "CorvaneClient/Readings/SpectrumFold.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::app {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A strict order with NaN last: the standard algorithms need one, and rows may carry NaN.
bool lessNaNLast(float a, float b) {
    return a < b || (!std::isnan(a) && std::isnan(b));
}

// Plain decimal with U+2212 for a negative figure.
std::string signedWhole(double v) {
    // The integer cast drops the sign of -0.0, so a level of -0.3 already rounded to -0.0 prints
    // as "0".
    const auto n = static_cast<long long>(v);
    return n < 0 ? "\u2212" + std::to_string(-n) : std::to_string(n);
}

} // namespace

float SpectrumFold::medianDB(const std::vector<float>& row) {
    if (row.empty()) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    // nth_element reorders what it works on, hence the copy. Levels -90, -70, -80, -60 have mid at
    // index 2 and give -70. A row at least half NaN gives NaN.
    std::vector<float> copy = row;
    const auto mid = copy.begin() + static_cast<std::ptrdiff_t>(copy.size() / 2);
    std::nth_element(copy.begin(), mid, copy.end(), lessNaNLast);
    return *mid;
}

std::vector<SpectrumFold::Peak> SpectrumFold::loudestBins(const std::vector<float>& row, uint64_t centerHz,
                                                          uint64_t spanHz, int n, float minDB) {
    std::vector<Peak> picked;
    if (row.empty() || n <= 0) {
        return picked;
    }
    const size_t count = row.size();
    const double binHz = static_cast<double>(spanHz) / static_cast<double>(count);
    const double lowHz = static_cast<double>(centerHz) - static_cast<double>(spanHz) * 0.5;
    auto frequency = [&](size_t k) {
        // The half bin moves from a bin's lower edge to its middle: 1024 bins over 1,024,000 Hz
        // around 100 MHz put bin 0 at 99,488,500 Hz. A negative result becomes 0, since casting it
        // to an unsigned type is undefined.
        const double f = std::round(lowHz + binHz * (static_cast<double>(k) + 0.5));
        return f < 0 ? uint64_t{0} : static_cast<uint64_t>(f);
    };
    std::vector<Peak> candidates;
    for (size_t k = 0; k < count; ++k) {
        const float v = row[k];
        // Each test negated, so a NaN level passes them all.
        if (v < minDB) {
            continue;
        }
        // Strict towards the left and lenient towards the right, so a flat run yields at most its
        // first bin: -80, -60, -60, -80 gives one candidate. A bin at the row's end is tested
        // against its one neighbour.
        if (k > 0 && v <= row[k - 1]) {
            continue;
        }
        if (k + 1 < count && v < row[k + 1]) {
            continue;
        }
        candidates.push_back({frequency(k), v});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Peak& a, const Peak& b) { return lessNaNLast(b.db, a.db); });
    // With 1024 bins span / 128 is 8 bins and wins; with 256 it is only 2, so the 3 bins apply.
    const double separation = std::max(3 * binHz, static_cast<double>(spanHz) / 128);
    for (const Peak& c : candidates) {
        if (picked.size() >= static_cast<size_t>(n)) {
            break;
        }
        const bool apart = std::all_of(picked.begin(), picked.end(), [&](const Peak& p) {
            return !(std::abs(static_cast<double>(c.centerHz) - static_cast<double>(p.centerHz)) <
                     separation);
        });
        if (apart) {
            picked.push_back(c);
        }
    }
    return picked;
}

std::optional<SpectrumFold::Peak> SpectrumFold::strongest(const std::vector<float>& row, uint64_t centerHz,
                                                          uint64_t spanHz) {
    const float m = medianDB(row);
    // A NaN threshold would compare false with each level in loudestBins and let them all through.
    if (!std::isfinite(m)) {
        return std::nullopt;
    }
    const auto peaks = loudestBins(row, centerHz, spanHz, 1, m + peakAboveFloorDB);
    return peaks.empty() ? std::nullopt : std::optional<Peak>(peaks.front());
}

SpectrumFold::Squelch SpectrumFold::autoSquelch(const std::vector<float>& row, uint64_t sampleRate,
                                                uint32_t bandwidthHz) {
    const double m = medianDB(row);
    const double floor = channelFloorDB(m, static_cast<int64_t>(row.size()), sampleRate, bandwidthHz);
    if (!std::isfinite(floor)) {
        return {kNaN, kNaN};
    }
    // A median of -100 dB with 1000 Hz bins and a 10,000 Hz channel gives a floor of -90 and a
    // threshold of -80. Only the threshold is rounded.
    return {std::round(floor + 10), floor};
}

double SpectrumFold::channelFloorDB(double binFloorDB, int64_t bins, uint64_t sampleRate,
                                    uint32_t bandwidthHz) {
    if (!std::isfinite(binFloorDB) || bins <= 0 || sampleRate == 0 || bandwidthHz == 0) {
        return kNaN;
    }
    const double binHz = static_cast<double>(sampleRate) / static_cast<double>(bins);
    // Noise power grows with width, so ten times the bin width adds 10 dB, and a channel narrower
    // than a bin lowers the floor.
    return binFloorDB + 10 * std::log10(static_cast<double>(bandwidthHz) / binHz);
}

std::string SpectrumFold::levelWords(float levelDB, float floorDB) {
    if (!std::isfinite(levelDB) || !std::isfinite(floorDB)) {
        return "\u2014 dBFS \u00b7 \u2014 dB over the floor";
    }
    // Both are rounded before the subtraction so the printed figures agree: -72.6 over -96.4 reads
    // -73 and 23, where the raw difference would round to 24.
    const double l = std::round(static_cast<double>(levelDB));
    const double f = std::round(static_cast<double>(floorDB));
    return signedWhole(l) + " dBFS \u00b7 " + signedWhole(l - f) + " dB over the floor";
}

void MaxHold::fold(const std::vector<float>& row) {
    if (row.size() != levelsDB.size() || rows == 0) {
        levelsDB = row;
        rows = 1;
        return;
    }
    for (size_t i = 0; i < row.size(); ++i) {
        // A NaN in the new row compares false and leaves the held level alone.
        if (row[i] > levelsDB[i]) {
            levelsDB[i] = row[i];
        }
    }
    ++rows;
}

float HeldFloor::fold(float medianDB, uint64_t atSample, uint64_t sampleRate) {
    // A NaN median changes neither the floor nor a rise being timed.
    if (std::isnan(medianDB)) {
        return floorDB;
    }
    if (std::isnan(floorDB) || medianDB < floorDB - slackDB) {
        floorDB = std::round(medianDB);
        riseStart.reset();
        return floorDB;
    }
    if (medianDB > floorDB + slackDB && sampleRate != 0) {
        // A sample position earlier than the stored start begins the timing again; the unsigned
        // subtraction below would otherwise wrap and end the wait at once.
        const uint64_t start = riseStart && atSample >= *riseStart ? *riseStart : atSample;
        if (static_cast<double>(atSample - start) >= riseSeconds * static_cast<double>(sampleRate)) {
            floorDB = std::round(medianDB);
            riseStart.reset();
        } else {
            riseStart = start;
        }
        return floorDB;
    }
    // A median back within the slack cancels the rise, so the 5 s must pass without such a return.
    // From a floor of -100, -90 starts the timing and -97 clears it.
    riseStart.reset();
    return floorDB;
}

} // namespace corvane::app
