#pragma once

#include "CorvaneClient/Readings/ViewWindow.hpp"

#include <cstdint>

namespace corvane::app {

// The bins under one pixel column, both ends included.
struct BinRange {
    int64_t first = 0;
    int64_t last = 0;
    friend bool operator==(const BinRange&, const BinRange&) = default;
};

// A chart's pixel columns against frequencies and the bins of an FFT row. The visible range may be
// any part of the capture's span (zoomed and panned), so the columns and the bins are two grids: bin
// b covers start + b * binHz up to start + (b + 1) * binHz, start = centre - span / 2 and
// binHz = span / bins. Widths are in the chart's logical pixels.
struct Columns {
    HzRange range; // the visible range, both ends included
    uint64_t captureCenterHz = 0;
    uint64_t captureSpanHz = 0; // the capture's sample rate
    int64_t bins = 0;
    double width = 0;

    // The frequency under x: range.lower left of the chart (or with no width), range.upper right
    // of it.
    uint64_t hz(double x) const;
    // The bins under pixel column `column`; the bin on a boundary between two columns belongs to
    // both, and columns outside the chart get the clamped edge bins.
    BinRange binRange(int64_t column) const;
    // The position of a frequency, unclamped: frequencies outside the range fall outside the chart.
    // A double, so that a band edge computed below 0 Hz stays left of the chart.
    double x(double hz) const;

    // upper - lower; 0 for an upside-down range.
    uint64_t span() const { return range.upper > range.lower ? range.upper - range.lower : 0; }

    friend bool operator==(const Columns&, const Columns&) = default;
};

} // namespace corvane::app
