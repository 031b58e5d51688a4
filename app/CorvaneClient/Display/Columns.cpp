#include "CorvaneClient/Display/Columns.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::app {

uint64_t Columns::hz(double x) const {
    if (!(width > 0)) {
        return range.lower;
    }
    const double f = std::clamp(x / width, 0.0, 1.0);
    // NaN x: the clamp passes it through; treat it as the left edge.
    if (std::isnan(f)) {
        return range.lower;
    }
    return range.lower + static_cast<uint64_t>(f * static_cast<double>(span()));
}

BinRange Columns::binRange(int64_t column) const {
    if (bins < 1 || !(width > 0)) {
        return {};
    }
    const double span = static_cast<double>(this->span());
    const double start = static_cast<double>(captureCenterHz) + static_cast<double>(captureSpanHz) * -0.5;
    const double binHz = static_cast<double>(captureSpanHz) / static_cast<double>(bins);
    auto binAt = [&](int64_t c) {
        const double edgeHz = static_cast<double>(c) / width * span + static_cast<double>(range.lower);
        const double b = std::floor((edgeHz - start) / binHz);
        // Held in double first: casting a value beyond int64's range (a span of 0 Hz) is undefined.
        const double held = std::isnan(b) ? 0.0 : std::clamp(b, 0.0, static_cast<double>(bins - 1));
        return static_cast<int64_t>(held);
    };
    const int64_t a = binAt(column);
    const int64_t b = binAt(column + 1);
    return {std::min(a, b), std::max(a, b)};
}

double Columns::x(double f) const {
    if (span() == 0) {
        return 0;
    }
    return width * (f - static_cast<double>(range.lower)) / static_cast<double>(span());
}

} // namespace corvane::app
