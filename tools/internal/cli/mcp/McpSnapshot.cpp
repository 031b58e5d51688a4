/*
 * Turns a row of spectrum levels into the JSON and the sentences that the snapshot tool returns.
 * spectrumRow derives the floor and peaks from the bins once, and toJSON, snapshotText and
 * levelAtText then read the same row, so the numbers and the prose agree. Bins run from the lower
 * edge, center minus half the span, in equal steps up to the upper edge.
 */
#include "internal/cli/mcp/McpSnapshot.hpp"

#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/plots/Charts.hpp"
#include "pkg/bandplan/Lookup.hpp"
#include "pkg/units/Frequency.hpp"

#include <cmath>

namespace corvane::tools::cli {

namespace {

// Reach on either side of the asked frequency, so the window is 12.5 kHz wide; levelAtText also
// quotes this value in its sentence.
constexpr double kLevelWindowHz = 6250;

// JSON has no NaN or infinity. Writing null keeps the place in the array, so later bins still line
// up with their frequencies.
nlohmann::ordered_json level(double v) {
    return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
}

} // namespace

nlohmann::ordered_json SpectrumRow::toJSON(bool withBins) const {
    nlohmann::ordered_json j;
    j["seq"] = seq;
    j["sample_index"] = sampleIndex;
    j["center_hz"] = centerHz;
    j["span_hz"] = spanHz;
    if (withBins) {
        nlohmann::ordered_json levels = nlohmann::ordered_json::array();
        for (double v : bins) {
            levels.push_back(level(v));
        }
        j["bins"] = std::move(levels);
    } else {
        j["bins"] = nullptr;
    }
    j["floor_db"] = level(floorDb);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Peak& p : peaks) {
        nlohmann::ordered_json one;
        one["center_hz"] = p.CenterHz;
        one["db"] = level(p.Db);
        list.push_back(std::move(one));
    }
    j["peaks"] = std::move(list);
    return j;
}

SpectrumRow spectrumRow(std::vector<double> bins, uint64_t centerHz, uint64_t spanHz) {
    SpectrumRow row;
    row.centerHz = centerHz;
    row.spanHz = spanHz;
    row.floorDb = floorOf(bins);
    // With a median of -95 dBFS, a bin has to reach about -80 to count as a peak.
    row.peaks = loudestBins(bins, centerHz, spanHz, 5, medianDb(bins) + 15);
    // Moved last, because the floor and the peaks are computed from bins above.
    row.bins = std::move(bins);
    return row;
}

std::string snapshotText(const SpectrumRow& row, const std::string& radio) {
    std::string out =
        strf("%s wide around %s on %s, %zu bins, noise floor %.0f dBFS (the row's median bin).\n",
             units::FormatFrequency(row.spanHz).c_str(), units::FormatFrequency(row.centerHz).c_str(),
             radio.c_str(), row.bins.size(), row.floorDb);
    if (row.peaks.empty()) {
        return out + "nothing above the floor by 15 dB: no bin stands out.\n";
    }
    out += "loudest bins (local maxima, presentation only, never called signals):\n";
    for (const Peak& p : row.peaks) {
        const auto band = bandplan::BandFor(p.CenterHz);
        out +=
            strf("  %s  %.0f dBFS  (%.0f dB over the floor)%s\n", units::FormatFrequency(p.CenterHz).c_str(),
                 p.Db, p.Db - row.floorDb, band ? ("  " + band->Name).c_str() : "");
    }
    return out;
}

// Converts the window's two edges to bin indexes and takes the loudest finite bin between them.
// For 1024 bins over 2.048 MHz around 100 MHz, a bin is 2 kHz and the left edge 98.976 MHz; asking
// for 100 MHz gives lo 508 and hi 515.
std::string levelAtText(const SpectrumRow& row, uint64_t hz) {
    const auto n = static_cast<int64_t>(row.bins.size());
    if (n == 0 || row.spanHz == 0) {
        return "";
    }
    const double left = static_cast<double>(row.centerHz) - static_cast<double>(row.spanHz) / 2;
    const double binWidth = static_cast<double>(row.spanHz) / static_cast<double>(n);
    const double f = static_cast<double>(hz);
    // floor rather than a plain cast: a position of -0.2 has to become bin -1, outside the row,
    // while truncation would make it bin 0.
    const auto lo = static_cast<int64_t>(std::floor((f - kLevelWindowHz - left) / binWidth));
    const auto hi = static_cast<int64_t>(std::floor((f + kLevelWindowHz - left) / binWidth));
    if (hi < 0 || lo >= n) {
        return "";
    }
    // NaN marks "nothing found yet", so the first finite bin is taken whatever its level.
    double loudest = std::nan("");
    for (int64_t i = std::max<int64_t>(lo, 0); i <= std::min(hi, n - 1); ++i) {
        const double v = row.bins[static_cast<size_t>(i)];
        if (std::isfinite(v) && (std::isnan(loudest) || v > loudest)) {
            loudest = v;
        }
    }
    if (std::isnan(loudest)) {
        return "";
    }
    return strf("at %s the row reads %.0f dBFS, %.0f dB over the floor (the loudest bin within %s).\n",
                units::FormatFrequency(hz).c_str(), loudest, loudest - row.floorDb,
                units::FormatFrequency(static_cast<uint64_t>(kLevelWindowHz)).c_str());
}

} // namespace corvane::tools::cli
