/*
 * Draws a single line of text on a plain widget, where each setter stores its value and asks for a
 * repaint only if it differs, and painting and the accessible name read what was stored.
 */
#include "Library/TickLabel.hpp"

#include "Theme/AccessibilityTree.hpp"

#include <QPainter>

namespace corvane::app {

TickLabel::TickLabel(const QFont& font, const QColor& colour, QWidget* parent)
    : QWidget(parent), colour_(colour) {
    setFont(font);
    plainLabel(this);
    app::accessibleName(this, [this] { return text_; });
}

// Only a repaint follows, not a new layout, so the owner must leave room for the longest text.
void TickLabel::setText(const QString& text) {
    if (text_ != text) {
        text_ = text;
        update();
    }
}

void TickLabel::setColour(const QColor& colour) {
    if (colour_ != colour) {
        colour_ = colour;
        update();
    }
}

void TickLabel::setAlignment(Qt::Alignment alignment) {
    if (alignment_ != alignment) {
        alignment_ = alignment;
        update();
    }
}

void TickLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(colour_);
    p.setFont(font());
    p.drawText(QRectF(rect()), int(alignment_) | Qt::TextSingleLine, text_);
}

} // namespace corvane::app
