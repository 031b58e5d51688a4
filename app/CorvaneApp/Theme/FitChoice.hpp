#pragma once

#include <QFont>
#include <QString>

#include <vector>

namespace corvane::app {

// "The first alternative that fits": measured with the font against the width laid out.
struct FitChoice {
    // The index of the first need at most width; the last one when none fits.
    static size_t first(const std::vector<double>& needs, double width);
    static double advance(const QFont& font, const QString& text);
};

} // namespace corvane::app
