/*
 * Draws one line of text in a widget that keeps the whole string and cuts it afresh at each paint
 * to the current width, so a resize needs no bookkeeping. Equal texts and colours are skipped; a
 * new text renews both layout and painting, a new colour the painting alone.
 */
#include "Theme/ElidedLabel.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace corvane::app {

ElidedLabel::ElidedLabel(const QFont& font, const QColor& colour, QWidget* parent)
    : QWidget(parent), colour_(colour) {
    setFont(font);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text_ == text) {
        return;
    }
    text_ = text;
    setAccessibleName(text.trimmed());
    // The row the label sits in gives it room by its size hint, which the layout holds until told.
    updateGeometry();
    update();
}

void ElidedLabel::setColour(const QColor& colour) {
    if (colour_ != colour) {
        colour_ = colour;
        update();
    }
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetricsF fm(font());
    // Rounded up, since a text 40.2 wide in a label of 40 would already be cut: it asks for 41.
    return {int(std::ceil(fm.horizontalAdvance(text_))), int(std::ceil(fm.height()))};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(colour_);
    p.setFont(font());
    const QFontMetricsF fm(font());
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

QString ElidedLabel::shownText() const {
    return QFontMetricsF(font()).elidedText(text_, Qt::ElideRight, width());
}

} // namespace corvane::app
