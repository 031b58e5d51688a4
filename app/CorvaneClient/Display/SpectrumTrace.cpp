/*
 * Turns one row of dB levels into the points of a chart line, with the text and grid positions
 * that go round it. A scale is fixed first from the floor or the row's median, and each pixel
 * column then takes its loudest bin through that scale to a y. The grid rows repeat the scale's
 * proportions as numbers of their own, so a change to the scale's span has to be made there too.
 */
#include "CorvaneClient/Display/SpectrumTrace.hpp"

#include "CorvaneClient/Readings/SpectrumFold.hpp"
#include "CorvaneClient/Text/FixedText.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::app {

SpectrumScale SpectrumScale::around(float floorDB, const std::vector<float>& latest) {
    const float reference = std::isnan(floorDB) ? SpectrumFold::medianDB(latest) : floorDB;
    return {reference, reference - belowDB, reference + aboveDB};
}

float SpectrumScale::fraction(float levelDB) const {
    const float t = (levelDB - bottomDB) / (topDB - bottomDB);
    // NaN and -inf (a column with no bin) sit on the bottom edge.
    if (!(t > 0.0f)) {
        return 0.0f;
    }
    return std::min(t, 1.0f);
}

void buildTrace(std::span<const float> levelsDB, const Columns& columns, double height, const SpectrumScale& scale,
                std::vector<TracePoint>& out) {
    out.clear();
    const auto n = static_cast<int64_t>(std::floor(columns.width));
    // Written as a negated comparison so that NaN bounds, which a NaN reference gives, also end
    // here with an empty trace.
    if (n < 2 || !(scale.topDB > scale.bottomDB) || levelsDB.empty()) {
        return;
    }
    out.reserve(static_cast<size_t>(n));
    const auto bins = static_cast<int64_t>(levelsDB.size());
    for (int64_t j = 0; j < n; ++j) {
        const BinRange r = columns.binRange(j);
        float v = -std::numeric_limits<float>::infinity();
        const int64_t last = std::min(r.last, bins - 1);
        for (int64_t b = std::max<int64_t>(r.first, 0); b <= last; ++b) {
            // With v as the first argument a NaN bin loses the comparison and is skipped; a column
            // without bins stays at -inf and lands on the bottom edge.
            v = std::max(v, levelsDB[static_cast<size_t>(b)]);
        }
        const float t = scale.fraction(v);
        out.push_back({static_cast<double>(j) + 0.5, height * (1.0 - static_cast<double>(t))});
    }
}

namespace {

std::string withMinusSign(std::string text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        if (c == '-') {
            out += "\u2212";
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string scaleNumber(double db) {
    return withMinusSign(fixedText(db, 0));
}

std::string floorLabel(float floorDB) {
    return "floor " + scaleNumber(floorDB);
}

std::vector<double> gridRows(bool floorKnown, double height) {
    std::vector<double> out;
    if (floorKnown) {
        for (int m : {10, 30, 50, 70}) {
            // The 10 is the part of the scale under the floor and 80 its whole span: +10 gives 20
            // / 80 = 0.25, so y is 0.75 of the height, and +70 gives y 0.
            const float q = static_cast<float>(m + 10) / 80.0f;
            out.push_back(height * (1.0 - static_cast<double>(q)));
        }
    } else {
        out = {height * 0.25, height * 0.5, height * 0.75};
    }
    return out;
}

} // namespace corvane::app
