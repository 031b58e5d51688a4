/*
 * Turns a width, a height and recorded data into plain rectangles and offsets for part rows, day
 * strips and level bars, with no painting and no state kept between calls. Positions go through
 * raiseThenLower, so marks near an edge are pulled inside, and non-finite input gets a fallback or
 * is left out.
 */
#include "Library/LibraryGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::app {

double raiseThenLower(double value, double low, double high) {
    if (value < low) {
        value = low;
    }
    if (value > high) {
        value = high;
    }
    return value;
}

double clampedFraction(double fraction) {
    if (!std::isfinite(fraction) || fraction <= 0) {
        return 0;
    }
    return fraction > 1 ? 1 : fraction;
}

PartGrid partGrid(double width, double height) {
    PartGrid g;
    double x = PartGrid::padding;
    auto take = [&](double w) {
        QRectF r(x, 0, w, height);
        x += w;
        return r;
    };
    g.marker = take(PartGrid::markerWidth);
    g.start = take(PartGrid::startWidth);
    g.length = take(PartGrid::lengthWidth);
    // At width 600 the fixed columns and both paddings take 328, leaving 272 for level. Below 328
    // level is 0 wide and the peak and size columns keep their widths, running past the row.
    const double fixed = PartGrid::padding * 2 + PartGrid::markerWidth + PartGrid::startWidth + PartGrid::lengthWidth +
                         PartGrid::peakWidth + PartGrid::sizeWidth;
    g.level = take(std::max(0.0, width - fixed));
    g.peak = take(PartGrid::peakWidth);
    g.size = take(PartGrid::sizeWidth);
    return g;
}

DayStripGeometry dayStripGeometry(double width, const std::vector<DayMark>& marks,
                                  const std::optional<std::string>& playingURI) {
    DayStripGeometry g;
    g.track = QRectF(0, 2, std::max(0.0, width), 6);
    for (int h : {0, 6, 12, 18, 24}) {
        // At width 240, hour 12 stands at 120, while hour 24 is pulled from 240 to 239 to stay on
        // the strip.
        g.hours.push_back({h, raiseThenLower(width * h / 24.0, 0, width - 1), h % 24 != 0});
    }
    auto place = [&](const DayMark& m, bool playing) {
        const double f = std::isfinite(m.fraction) ? m.fraction : 0;
        // The mark is 2 wide, so 1 less centres it: fraction 0.5 of 240 gives x 119.
        const double x = raiseThenLower(width * f - 1, 0, width - 2);
        g.marks.push_back({QRectF(x, 0, 2, 10), playing, m.uri});
    };
    for (const DayMark& m : marks) {
        if (!playingURI || m.uri != *playingURI) {
            place(m, false);
        }
    }
    if (playingURI) {
        for (const DayMark& m : marks) {
            if (m.uri == *playingURI) {
                place(m, true);
            }
        }
    }
    return g;
}

LevelBarGeometry levelBarRects(const std::vector<float>& levels, const std::vector<double>& gaps, double width,
                               double height) {
    LevelBarGeometry g;
    // Width 10 takes three bars, the last from 8 to 10; a fourth would end at 14.
    for (size_t i = 0; i < levels.size() && 4.0 * double(i) + 2 <= width; ++i) {
        double h = 2;
        if (std::isfinite(levels[i])) {
            h = std::max(2.0, height * raiseThenLower(levels[i], 0, 1));
        }
        g.bars.emplace_back(4.0 * double(i), (height - h) / 2, 2, h);
    }
    // Gap fractions are of the span the levels fill, not the full width: three levels in 100 give
    // 12, so 0.5 lands at 5.5.
    const double span = std::min(4.0 * double(levels.size()), width);
    if (span > 0) {
        for (double f : gaps) {
            if (std::isfinite(f)) {
                g.gaps.emplace_back(raiseThenLower(span * f - 0.5, 0, span - 1), 0, 1, height);
            }
        }
    }
    return g;
}

} // namespace corvane::app
