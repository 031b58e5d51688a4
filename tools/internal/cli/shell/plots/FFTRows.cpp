/*
 * Reduces rows of level bins to figures for charts (floor, percentile, column maxima, spaced
 * peaks) and writes frames, gaps and peaks as JSON text. The JSON functions append to the caller's
 * string piece by piece; appendRowHead leaves its object open for the caller to close.
 * appendFFTRow and appendPeaks note the string's length on entry and cut back to it when a level
 * is NaN or infinite, so a failed call leaves no partial record.
 */
#include "internal/cli/shell/plots/FFTRows.hpp"

#include "pkg/units/Number.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace corvane::tools::cli {

namespace {

Error notANumber(double x) {
    return Error::text(std::string("json: unsupported value: ") +
                       (std::isnan(x) ? "NaN" : (x > 0 ? "+Inf" : "-Inf")));
}

} // namespace

double floorOf(const std::vector<double>& row) {
    const double m = medianDb(row);
    return std::isfinite(m) ? m : 0;
}

double percentileDb(const std::vector<double>& row, double p) {
    std::vector<double> finite;
    finite.reserve(row.size());
    for (double v : row) {
        if (std::isfinite(v)) {
            finite.push_back(v);
        }
    }
    if (finite.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // Five finite values and p = 50 give 2.5 and so index 2; p = 100 gives 5, held to the last
    // index, 4. A negative or NaN p takes index 0, as casting it to size_t would be undefined.
    const double at = std::floor(p / 100 * static_cast<double>(finite.size()));
    const size_t i = at > 0 ? std::min(static_cast<size_t>(at), finite.size() - 1) : 0;
    std::nth_element(finite.begin(), finite.begin() + static_cast<std::ptrdiff_t>(i), finite.end());
    return finite[i];
}

std::vector<double> columnLevels(const std::vector<double>& row, int cols) {
    if (cols <= 0) {
        return {};
    }
    std::vector<double> out(static_cast<size_t>(cols), -std::numeric_limits<double>::infinity());
    const uint64_t n = row.size();
    if (n == 0) {
        return out;
    }
    const uint64_t c64 = static_cast<uint64_t>(cols);
    for (uint64_t c = 0; c < c64; ++c) {
        // Neighbouring columns meet without a gap: ten bins over four columns start at 0, 2, 5 and
        // 7. With more columns than bins, start + 1 still gives each column one bin, so bins
        // repeat.
        const uint64_t start = n * c / c64;
        const uint64_t stop = std::min(n, std::max(n * (c + 1) / c64, start + 1));
        double best = -std::numeric_limits<double>::infinity();
        for (uint64_t i = start; i < stop; ++i) {
            // best is the first argument because std::max then keeps it when row[i] is NaN.
            best = std::max(best, row[i]);
        }
        out[c] = best;
    }
    return out;
}

std::vector<Peak> loudestBins(const std::vector<double>& row, uint64_t centerHz, uint64_t spanHz, int n,
                              double minDb) {
    std::vector<Peak> peaks;
    if (row.empty() || n <= 0) {
        return peaks;
    }
    const size_t bins = row.size();
    const double span = static_cast<double>(spanHz);
    const double lo = static_cast<double>(centerHz) - span / 2;
    std::vector<Peak> candidates;
    for (size_t i = 0; i < bins; ++i) {
        const double v = row[i];
        // The negated tests drop NaN. Asking for strictly above the left neighbour, but merely not
        // below the right one, makes a flat top count once, at its first bin.
        if (!(v >= minDb) || (i > 0 && !(v > row[i - 1])) || (i + 1 < bins && v < row[i + 1])) {
            continue;
        }
        const double hz = units::roundHalfAway(lo + (static_cast<double>(i) + 0.5) * span / bins);
        candidates.push_back({hz > 0 ? static_cast<uint64_t>(hz) : 0, v});
    }
    // Stable, so equal levels keep ascending frequency and the lower one is considered first.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Peak& a, const Peak& b) { return a.Db > b.Db; });
    // Three bins or 1/128 of the span, whichever is wider: 128 bins give a spacing of 3 bins, 1024
    // bins one of 8.
    const double spacing = std::max(3 * span / bins, span / 128);
    for (const auto& c : candidates) {
        const bool clear = std::all_of(peaks.begin(), peaks.end(), [&](const Peak& p) {
            const double d =
                c.CenterHz > p.CenterHz ? double(c.CenterHz - p.CenterHz) : double(p.CenterHz - c.CenterHz);
            return d >= spacing;
        });
        if (clear) {
            peaks.push_back(c);
            if (static_cast<int>(peaks.size()) == n) {
                break;
            }
        }
    }
    return peaks;
}

bool appendJSONNumber(std::string& out, double x) {
    if (!std::isfinite(x)) {
        return false;
    }
    char buf[64];
    const double mag = std::fabs(x);
    // Zero is tested apart because its magnitude is below 1e-6 too, yet it has to print as 0.
    const auto fmt =
        (mag != 0 && mag < 1e-6) || mag >= 1e21 ? std::chars_format::scientific : std::chars_format::fixed;
    const auto r = std::to_chars(buf, buf + sizeof buf, x, fmt);
    out.append(buf, r.ptr);
    return true;
}

void appendJSONUint(std::string& out, uint64_t v) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    out.append(digits, r.ptr);
}

void appendRowHead(std::string& out, const v1::Frame& frame, const v1::StreamDescriptor& desc) {
    out += "{\"seq\":";
    appendJSONUint(out, frame.seq());
    out += ",\"sample_index\":";
    appendJSONUint(out, frame.has_time() ? frame.time().sample_index() : 0);
    out += ",\"center_hz\":";
    appendJSONUint(out, desc.center_hz());
    out += ",\"span_hz\":";
    appendJSONUint(out, desc.span_hz());
}

Status appendFFTRow(std::string& out, const v1::Frame& frame, const v1::StreamDescriptor& desc,
                    const std::vector<double>& bins, std::string_view extra) {
    const size_t mark = out.size();
    appendRowHead(out, frame, desc);
    out += ",\"bins\":[";
    for (size_t i = 0; i < bins.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        if (!appendJSONNumber(out, bins[i])) {
            out.resize(mark);
            return notANumber(bins[i]);
        }
    }
    out += "],\"floor_db\":";
    const double floor = floorOf(bins);
    // The result needs no check, as floorOf returns 0 in place of a median that is not finite.
    appendJSONNumber(out, floor);
    // Copied in as it stands, so it must be empty or start with a comma.
    out += extra;
    out += "}\n";
    return {};
}

std::string gapLine(const v1::Gap& gap) {
    std::string out = "{\"gap\":{\"from_sample\":";
    appendJSONUint(out, gap.from_sample());
    out += ",\"to_sample\":";
    appendJSONUint(out, gap.to_sample());
    out += "}}\n";
    return out;
}

Status appendPeaks(std::string& out, const std::vector<Peak>& peaks) {
    const size_t mark = out.size();
    out += '[';
    for (size_t i = 0; i < peaks.size(); ++i) {
        out += i > 0 ? ",{\"center_hz\":" : "{\"center_hz\":";
        appendJSONUint(out, peaks[i].CenterHz);
        out += ",\"db\":";
        if (!appendJSONNumber(out, peaks[i].Db)) {
            out.resize(mark);
            return notANumber(peaks[i].Db);
        }
        out += '}';
    }
    out += ']';
    return {};
}

} // namespace corvane::tools::cli
