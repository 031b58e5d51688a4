/*
 * Picks focus targets from an ordered list of widgets by position alone; it neither reads widget
 * state nor moves the focus itself.
 */
#include "Shell/TabStops.hpp"

#include <QWidget>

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

QWidget* neighbourWhenGone(const std::vector<QWidget*>& stops, const std::vector<std::size_t>& parts,
                           const QWidget* gone) {
    const auto at = std::find(stops.begin(), stops.end(), gone);
    if (at == stops.end()) {
        return nullptr;
    }
    // parts runs parallel to stops, one entry per stop. With stops A, B, C and parts 0, 0, 1,
    // losing A gives B, losing B gives A, and losing C gives null.
    const auto i = static_cast<std::size_t>(at - stops.begin());
    if (i + 1 < stops.size() && parts[i + 1] == parts[i]) {
        return stops[i + 1];
    }
    if (i > 0 && parts[i - 1] == parts[i]) {
        return stops[i - 1];
    }
    return nullptr;
}

} // namespace corvane::app
