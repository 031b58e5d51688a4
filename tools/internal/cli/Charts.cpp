#include "internal/cli/Charts.hpp"

#include "internal/cli/VerbSessionFormat.hpp"
#include "pkg/units/Number.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::tools::cli {

namespace {

// NaN first, then the numbers in order (-inf before the rest), so every value takes part.
bool lessDb(double a, double b) {
    if (std::isnan(a)) {
        return !std::isnan(b);
    }
    if (std::isnan(b)) {
        return false;
    }
    return a < b;
}

} // namespace

std::string levelSparkline(const ui::Style& style, const std::vector<double>& fracs) {
    const auto& ramp = style.glyphs().Ramp;
    const int n = static_cast<int>(ramp.size());
    std::string out;
    std::string run;
    int runBand = -1;
    bool open = false;
    auto flush = [&] {
        if (!open) {
            return;
        }
        out += runBand < 0 ? run : style.Level(run, runBand / 23.0);
        run.clear();
        open = false;
    };
    for (double x : fracs) {
        if (!(x > 0)) {
            x = 0;
        } else if (x < 0.125) {
            x = 0.125;
        } else if (x > 1) {
            x = 1;
        }
        const int index = std::min(n - 1, static_cast<int>(std::floor((n - 1) * x + 0.5)));
        const int band = x == 0 ? -1 : static_cast<int>(std::floor(23 * x));
        if (open && band != runBand) {
            flush();
        }
        runBand = band;
        open = true;
        run += ramp[static_cast<size_t>(index)];
    }
    flush();
    return out;
}

double medianDb(const std::vector<double>& row) {
    if (row.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    std::vector<double> copy(row);
    const auto mid = copy.begin() + static_cast<std::ptrdiff_t>(copy.size() / 2);
    std::nth_element(copy.begin(), mid, copy.end(), lessDb);
    return *mid;
}

std::string forPhrase(std::chrono::duration<double> d) {
    const auto total = static_cast<long long>(units::roundHalfAway(d.count()));
    if (total < 60) {
        return strf("%lld s", total);
    }
    if (total % 60 == 0) {
        return strf("%lld min", total / 60);
    }
    return strf("%lld min %lld s", total / 60, total % 60);
}

} // namespace corvane::tools::cli
