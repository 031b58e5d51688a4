#pragma once

#include "CorvaneClient/Readings/ReadingTexts.hpp"

#include <QColor>
#include <QRectF>
#include <QString>

#include <initializer_list>
#include <string>

class QFont;
class QPainter;

namespace corvane::app {

// What the reading lines share: the fixed label column, the number column and the inks.
struct ReadingLabel {
    static constexpr double width = 62;
    static constexpr double numberWidth = 54;
    static constexpr double gaugeWidth = 72;
    static constexpr double wordGap = 10;
    // The least room after the widest label.
    static constexpr double labelGap = 6;

    // The label column: 62 points, or wider where the system face does not fit "Deviation" in it.
    static double columnWidth();
    // The line's height: the taller of the label and number faces, at least the gauge's.
    static int lineHeight();
    // The label at the left of rect, in the muted ink; never dimmed.
    static void paint(QPainter& p, const QRectF& rect, const QString& text);
    // One line of text, elided at the right when it does not fit.
    static void paintText(QPainter& p, const QRectF& rect, const QString& text, const QFont& font,
                          const QColor& ink, Qt::Alignment align);
    // A line as it is read aloud: "Signal: strong, −60 dBFS", the empty parts left out.
    static QString spoken(const std::string& label, std::initializer_list<std::string> parts);
};

const QColor& inkOf(ReadingInk ink);

} // namespace corvane::app
