/*
 * Sets the font, placeholder and height of text fields to the theme's look. Both public overloads
 * go through one template, since the two field classes share no base that has a placeholder.
 */
#include "Theme/FieldLine.hpp"

#include "Theme/Theme.hpp"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace corvane::app {

namespace {

template <class Field> void fieldPlaceholderOn(Field* field, const QString& text, const QFont& font) {
    field->setFont(font);
    field->setPlaceholderText(text);
    // The palette is changed as a copy and set back, which leaves the field's other colours as
    // they were.
    QPalette p = field->palette();
    p.setColor(QPalette::PlaceholderText, Theme::inkFaint());
    field->setPalette(p);
}

} // namespace

void fieldPlaceholder(QLineEdit* field, const QString& text, const QFont& font) {
    fieldPlaceholderOn(field, text, font);
}

void fieldPlaceholder(QPlainTextEdit* field, const QString& text, const QFont& font) {
    fieldPlaceholderOn(field, text, font);
}

void onTextLine(QWidget* field, const QFont& font, int height) {
    field->setFont(font);
    field->setFixedHeight(height);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

} // namespace corvane::app
