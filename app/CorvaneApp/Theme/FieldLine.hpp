#pragma once

#include <QFont>
#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace corvane::app {

// The faint placeholder behind an empty field, in the field's font, cut to one line.
void fieldPlaceholder(QLineEdit* field, const QString& text, const QFont& font);
void fieldPlaceholder(QPlainTextEdit* field, const QString& text, const QFont& font);
// The field as one line of that font, exactly height tall.
void onTextLine(QWidget* field, const QFont& font, int height);

} // namespace corvane::app
