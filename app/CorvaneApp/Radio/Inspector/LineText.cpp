/*
 * Draws one line of text in a single colour and cuts it at paint time, so text_ stays whole for
 * the accessible name and the size hint. The setters do nothing when the value is unchanged, which
 * spares needless layout and painting.
 */
#include "Radio/Inspector/LineText.hpp"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace corvane::app {

LineText::LineText(const QFont& font, const QColor& colour, QWidget* parent)
    : QWidget(parent), colour_(colour) {
    setFont(font);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineText::setText(const QString& text) {
    if (text_ == text) {
        return;
    }
    text_ = text;
    setAccessibleName(text.trimmed());
    // The size hint depends on the text, so the layout must be told; a colour change needs only a
    // repaint.
    updateGeometry();
    update();
}

void LineText::setColour(const QColor& colour) {
    if (colour_ != colour) {
        colour_ = colour;
        update();
    }
}

QSize LineText::sizeHint() const {
    const QFontMetricsF fm(font());
    return {int(std::ceil(fm.horizontalAdvance(text_))), int(std::ceil(fm.height()))};
}

QSize LineText::minimumSizeHint() const {
    // Width 0 lets a layout squeeze the line to nothing, while the height stays that of a full
    // line.
    return {0, sizeHint().height()};
}

void LineText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(colour_);
    p.setFont(font());
    const QFontMetricsF fm(font());
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fm.elidedText(text_, Qt::ElideRight, width()));
}

} // namespace corvane::app
