#pragma once

#include "CorvaneClient/Recordings/LibraryRows.hpp"

#include <QRectF>

#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// The shared columns of a part row and its column head, inside a row of that width.
struct PartGrid {
    static constexpr double padding = 8;
    static constexpr double markerWidth = 40;
    static constexpr double startWidth = 72;
    static constexpr double lengthWidth = 52;
    static constexpr double peakWidth = 84;
    static constexpr double sizeWidth = 64;
    QRectF marker;
    QRectF start;
    QRectF length;
    QRectF level; // takes what the others leave, never below 0 wide
    QRectF peak;
    QRectF size;
};
PartGrid partGrid(double width, double height = 30);

// A day's 24-hour strip of width W: the hour labels' anchors and one rectangle a mark, the playing
// marks last so they lie on top.
struct DayStripGeometry {
    struct Hour {
        int hour = 0;
        double x = 0;
        bool notch = false;
    };
    struct Mark {
        QRectF rect;
        bool playing = false;
        std::string uri;
    };
    QRectF track;
    std::vector<Hour> hours;
    std::vector<Mark> marks;
};
DayStripGeometry dayStripGeometry(double width, const std::vector<DayMark>& marks,
                                  const std::optional<std::string>& playingURI);

// The bars that fit whole in W × H, 2 wide every 4, and the gap marks over them.
struct LevelBarGeometry {
    std::vector<QRectF> bars;
    std::vector<QRectF> gaps;
};
LevelBarGeometry levelBarRects(const std::vector<float>& levels, const std::vector<double>& gaps, double width,
                               double height);

// A progress fraction as the bars draw it: above 1 is 1; 0, below, NaN or infinite is 0.
double clampedFraction(double fraction);

// Raised to low, then lowered to high, so a high below low gives high instead of undefined behaviour.
double raiseThenLower(double value, double low, double high);

} // namespace corvane::app
