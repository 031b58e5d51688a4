/*
 * Picks among alternatives by measured width, in order of preference: needs of 90, 60 and 30 give
 * index 1 for a width of 70.
 */
#include "Theme/FitChoice.hpp"

#include <QFontMetricsF>

namespace corvane::app {

size_t FitChoice::first(const std::vector<double>& needs, double width) {
    for (size_t i = 0; i < needs.size(); ++i) {
        if (needs[i] <= width) {
            return i;
        }
    }
    // An empty list gives 0 as well, which is no valid index into it.
    return needs.empty() ? 0 : needs.size() - 1;
}

double FitChoice::advance(const QFont& font, const QString& text) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

} // namespace corvane::app
