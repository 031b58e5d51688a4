#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

#include <string_view>

namespace corvane::app {

// Every label of the assistant and the AI settings shows outside words (a reply, a reason, a
// question): as plain text, never rich, so markup in them stays visible and loads nothing.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent,
                   bool wraps = true, bool selectable = false);
// One selectable line of plain text that a short width cuts at its end with "…": it asks for its
// whole text's width, takes less, and then shows the whole text as its tooltip.
QLabel* elidedPlainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
void setColour(QWidget* widget, const QColor& colour);
inline QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace corvane::app
