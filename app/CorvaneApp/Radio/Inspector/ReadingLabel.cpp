/*
 * Shared text helpers for the reading rows: common line height and label column, elided painting,
 * spoken lines and the ink for each ReadingInk. Rows take their sizes from here, so their labels
 * and values line up under one another.
 */
#include "Radio/Inspector/ReadingLabel.hpp"

#include "CorvaneClient/Readings/MeterGeometry.hpp"
#include "Theme/Theme.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corvane::app {

int ReadingLabel::lineHeight() {
    // The tallest of both fonts and the meter track, rounded up so that no row cuts off its
    // content.
    const double h = std::max({QFontMetricsF(Theme::Font::label()).height(),
                               QFontMetricsF(Theme::Font::value()).height(), MeterGeometry::height});
    return static_cast<int>(std::ceil(h));
}

double ReadingLabel::columnWidth() {
    // Measured once: the face is the same for the program's life.
    static const double column = [] {
        const QFontMetricsF metrics(Theme::Font::label());
        double widest = 0;
        for (const char* label : {"Signal", "Tuning", "Deviation", "On air"}) {
            widest = std::max(widest, metrics.horizontalAdvance(QString::fromLatin1(label)));
        }
        // width is the least the column can be. If the widest label took 60.2 and labelGap were 8,
        // the column would be 69, or width if that is larger.
        return std::max(width, std::ceil(widest + labelGap));
    }();
    return column;
}

void ReadingLabel::paint(QPainter& p, const QRectF& rect, const QString& text) {
    paintText(p, QRectF(rect.left(), rect.top(), columnWidth(), rect.height()), text, Theme::Font::label(),
              Theme::inkMuted(), Qt::AlignLeft);
}

QString ReadingLabel::spoken(const std::string& label, std::initializer_list<std::string> parts) {
    QStringList said;
    for (const std::string& part : parts) {
        if (!part.empty()) {
            said << QString::fromStdString(part);
        }
    }
    const QString name = QString::fromStdString(label);
    // "On air" with "Now" and "0:12" gives "On air: Now, 0:12"; when all parts are empty the label
    // stands alone, without a colon.
    return said.isEmpty() ? name : name + QStringLiteral(": ") + said.join(QStringLiteral(", "));
}

void ReadingLabel::paintText(QPainter& p, const QRectF& rect, const QString& text, const QFont& font,
                             const QColor& ink, Qt::Alignment align) {
    // Callers may pass a rect squeezed to nothing; returning here also leaves the painter's font
    // and pen as they were.
    if (rect.width() <= 0 || text.isEmpty()) {
        return;
    }
    const QFontMetricsF metrics(font);
    p.setFont(font);
    p.setPen(ink);
    // The text is shortened with the metrics of the font it is drawn in, so the ellipsis falls
    // inside rect.
    p.drawText(rect, static_cast<int>(align | Qt::AlignVCenter) | Qt::TextSingleLine,
               metrics.elidedText(text, Qt::ElideRight, rect.width()));
}

const QColor& inkOf(ReadingInk ink) {
    switch (ink) {
    case ReadingInk::secondary:
        return Theme::inkSecondary();
    case ReadingInk::tertiary:
        return Theme::inkTertiary();
    case ReadingInk::muted:
        return Theme::inkMuted();
    case ReadingInk::faint:
        return Theme::inkFaint();
    case ReadingInk::caution:
        return Theme::caution();
    case ReadingInk::good:
        return Theme::good();
    }
    // Reached only by a value outside the cases above.
    return Theme::inkFaint();
}

} // namespace corvane::app
