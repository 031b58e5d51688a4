/*
 * Paints the on-air line from the one OnAirLine it keeps, as label, word, suffix and right-aligned
 * time, and speaks the same texts to assistive technologies. setLine() is the way in: it stores
 * the line and asks for a repaint, while painting and the spoken name read the stored line when
 * they run.
 */
#include "Radio/Inspector/OnAirRow.hpp"

#include "Radio/Inspector/ReadingLabel.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvane::app {

namespace {
const QString separator = QStringLiteral(" \u00b7 ");
}

OnAirRow::OnAirRow(const QString& id, QWidget* parent) : QWidget(parent) {
    setObjectName(id);
    setFixedHeight(ReadingLabel::lineHeight());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Read when asked: the running time counts up every second.
    plainLabel(this);
    app::accessibleName(this, [this] { return spokenLine(); });
}

QString OnAirRow::spokenLine() const {
    // spoken() leaves out empty parts, so a line without a time reads as the status alone, with no
    // trailing comma.
    return ReadingLabel::spoken("On air", {status().toStdString(), line_.time.value_or(std::string())});
}

void OnAirRow::setLine(const OnAirLine& line) {
    // set_ lets the first line through even when it equals the default-constructed one.
    if (set_ && line == line_) {
        return;
    }
    // Compared before line_ is overwritten below; afterwards the two would always match and the
    // tool tip would go stale.
    const bool newHelp = !set_ || line.help != line_.help;
    line_ = line;
    set_ = true;
    if (newHelp) {
        setToolTip(QString::fromStdString(line_.help));
    }
    update();
}

QString OnAirRow::status() const {
    QString text = QString::fromStdString(line_.word);
    if (!line_.suffix.empty()) {
        text += separator + QString::fromStdString(line_.suffix);
    }
    return text;
}

QSize OnAirRow::sizeHint() const {
    return {static_cast<int>(ReadingLabel::columnWidth() + 160 + ReadingLabel::numberWidth),
            ReadingLabel::lineHeight()};
}

QSize OnAirRow::minimumSizeHint() const {
    return {static_cast<int>(ReadingLabel::columnWidth() + ReadingLabel::numberWidth),
            ReadingLabel::lineHeight()};
}

void OnAirRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF all = rect();
    const double h = all.height();
    ReadingLabel::paint(p, all, QStringLiteral("On air"));
    const double left = ReadingLabel::columnWidth();
    // In a row 300 wide with a column of 70 and a number width of 50, the status gets 70 to 250
    // and the time 250 to 300. At 100 wide, right stops at left, so the status has no width and is
    // not drawn.
    const double right = line_.time ? std::max(left, all.width() - ReadingLabel::numberWidth) : all.width();
    // The status line's digits keep one width, so a counting age does not shift the words.
    const QFont& font = Theme::Font::labelMono();
    const QFontMetricsF metrics(font);
    const QString word = QString::fromStdString(line_.word);
    const double wordWidth = std::min(std::ceil(metrics.horizontalAdvance(word)), right - left);
    ReadingLabel::paintText(p, QRectF(left, 0, wordWidth, h), word, font, inkOf(line_.wordInk),
                            Qt::AlignLeft);
    if (!line_.suffix.empty()) {
        // The suffix starts where the word ends. A word that fills the space leaves it zero width,
        // which paintText() skips.
        const double suffixLeft = left + wordWidth;
        ReadingLabel::paintText(p, QRectF(suffixLeft, 0, right - suffixLeft, h),
                                separator + QString::fromStdString(line_.suffix), font, Theme::inkMuted(),
                                Qt::AlignLeft);
    }
    if (line_.time) {
        ReadingLabel::paintText(p, QRectF(right, 0, all.width() - right, h),
                                QString::fromStdString(*line_.time), Theme::Font::value(),
                                Theme::inkTertiary(), Qt::AlignRight);
    }
}

} // namespace corvane::app
