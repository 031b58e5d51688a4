#include "Theme/SearchBox.hpp"

#include "Theme/FocusRing.hpp"
#include "Theme/Glyphs.hpp"
#include "Theme/Theme.hpp"

#include <QChildEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace corvane::app {

SearchBox::SearchBox(qreal glyphLeft, QWidget* parent) : QWidget(parent), glyphLeft_(glyphLeft) {}

bool SearchBox::event(QEvent* event) {
    // Polished when first shown: by then the field has its placeholder.
    if (event->type() == QEvent::ChildPolished) {
        auto* field = qobject_cast<QLineEdit*>(static_cast<QChildEvent*>(event)->child());
        if (field != nullptr && field->accessibleName().isEmpty()) {
            field->setAccessibleName(field->placeholderText());
        }
        // The field draws no frame of its own: its focus shows round the box.
        if (field != nullptr && !field->hasFrame()) {
            focusRingAround(field, this);
        }
    }
    return QWidget::event(event);
}

void SearchBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.fillPath(shape, Theme::ground());
    p.setPen(QPen(Theme::border(), 1));
    p.drawPath(shape);
    drawGlyph(p, Glyph::magnifier, QRectF(glyphLeft_, 0, 10, height()), Theme::Font::fieldGlyph(), Theme::inkFaint());
}

} // namespace corvane::app
