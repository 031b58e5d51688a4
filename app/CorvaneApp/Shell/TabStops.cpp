#include "Shell/TabStops.hpp"

#include <algorithm>
#include <iterator>

namespace corvane::app {

QWidget* stopAfter(const std::vector<QWidget*>& stops, const QWidget* from, bool next) {
    const auto at = std::find(stops.begin(), stops.end(), from);
    if (at == stops.end()) {
        return next ? stops.front() : stops.back();
    }
    if (next) {
        return std::next(at) == stops.end() ? stops.front() : *std::next(at);
    }
    return at == stops.begin() ? stops.back() : *std::prev(at);
}

} // namespace corvane::app
