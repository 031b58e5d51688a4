/*
 * Keeps one reading and draws it as a fixed-height line. setLine compares the incoming ReadingLine
 * with the stored copy and, if anything differs, replaces the copy and schedules a repaint.
 * paintEvent and spokenLine both read that copy, so what is seen and what is read aloud come from
 * the same line.
 */
#include "Radio/Inspector/ReadingRow.hpp"

#include "Radio/Inspector/MeterTrack.hpp"
#include "Radio/Inspector/ReadingLabel.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QPainter>

#include <cmath>

namespace corvane::app {

namespace {

// NaN fields stand for "not drawn": two of them are the same line.
bool same(double a, double b) {
    // NaN never equals itself, so with a plain == a meter with an undrawn field would count as
    // changed on every call and repaint each time.
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

bool sameSpec(const MeterSpec& a, const MeterSpec& b) {
    // The tick counts are compared here, before the loop below indexes b.ticks with positions
    // taken from a.ticks.
    if (!same(a.lower, b.lower) || !same(a.upper, b.upper) || !(a.fill == b.fill) ||
        !same(a.level, b.level) || !same(a.needle, b.needle) || a.ticks.size() != b.ticks.size()) {
        return false;
    }
    for (size_t i = 0; i < a.ticks.size(); ++i) {
        if (!same(a.ticks[i], b.ticks[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

ReadingRow::ReadingRow(const QString& id, QWidget* parent) : QWidget(parent) {
    setObjectName(id);
    setFixedHeight(ReadingLabel::lineHeight());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The line is read when asked: its number moves with every meter message, too often to announce.
    plainLabel(this);
    app::accessibleName(this, [this] { return spokenLine(); });
}

QString ReadingRow::spokenLine() const {
    return ReadingLabel::spoken(line_.label, {line_.word, line_.number});
}

void ReadingRow::setLine(const ReadingLine& line) {
    // Without set_, a first line equal to a default ReadingLine would be taken as already shown.
    if (set_ && line.label == line_.label && line.number == line_.number && line.word == line_.word &&
        line.wordInk == line_.wordInk && line.held == line_.held && line.help == line_.help &&
        line.needleInk == line_.needleInk && sameSpec(line.meter, line_.meter)) {
        return;
    }
    // Worked out before line_ is overwritten; afterwards the two help texts would be equal and a
    // changed tooltip would be missed.
    const bool newHelp = !set_ || line.help != line_.help;
    line_ = line;
    set_ = true;
    if (newHelp) {
        setToolTip(QString::fromStdString(line_.help));
    }
    update();
}

QSize ReadingRow::sizeHint() const {
    // With the label column at 62 this gives 62 + 72 + 10 + 80 + 54 = 278, of which 80 is room for
    // the word. The minimum below leaves out the word and its gap: 188.
    return {static_cast<int>(ReadingLabel::columnWidth() + ReadingLabel::gaugeWidth + ReadingLabel::wordGap +
                             80 + ReadingLabel::numberWidth),
            ReadingLabel::lineHeight()};
}

QSize ReadingRow::minimumSizeHint() const {
    return {
        static_cast<int>(ReadingLabel::columnWidth() + ReadingLabel::gaugeWidth + ReadingLabel::numberWidth),
        ReadingLabel::lineHeight()};
}

void ReadingRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF all = rect();
    ReadingLabel::paint(p, all, QString::fromStdString(line_.label));
    // The opacity stays on the painter, so it covers all that is drawn from here on; the label has
    // to be painted before it.
    if (line_.held) {
        p.setOpacity(ReadingTexts::dimmedOpacity);
    }
    const double h = all.height();
    const double gaugeLeft = ReadingLabel::columnWidth();
    paintMeterTrack(
        p,
        QRectF(gaugeLeft, (h - MeterGeometry::height) / 2, ReadingLabel::gaugeWidth, MeterGeometry::height),
        line_.meter, inkOf(line_.needleInk));
    const double wordLeft = gaugeLeft + ReadingLabel::gaugeWidth + ReadingLabel::wordGap;
    // The number sits at the right edge but never starts left of the word. With a 62 label column,
    // a row 312 wide puts the word at 144 and the number at 258; at 188 the number would start at
    // 134, is held at 144, and the word gets no width.
    const double numberLeft = std::max(wordLeft, all.width() - ReadingLabel::numberWidth);
    ReadingLabel::paintText(p, QRectF(wordLeft, 0, numberLeft - wordLeft, h),
                            QString::fromStdString(line_.word), Theme::Font::label(), inkOf(line_.wordInk),
                            Qt::AlignLeft);
    ReadingLabel::paintText(p, QRectF(numberLeft, 0, all.width() - numberLeft, h),
                            QString::fromStdString(line_.number), Theme::Font::value(), Theme::inkTertiary(),
                            Qt::AlignRight);
}

} // namespace corvane::app
