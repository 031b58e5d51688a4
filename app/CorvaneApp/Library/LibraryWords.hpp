#pragma once

#include "CorvaneClient/Recordings/RecordingLibrary.hpp"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

#include <string>
#include <vector>

namespace corvane::app {

// The library views' own words, made from the models'.
struct LibraryWords {
    // The mode word of a channel's tooltip and subtitle; empty for an unspecified mode.
    static std::string modeWord(int mode);
    // A sidebar row's tooltip: the frequency words, the mode word, "; recording now".
    static std::string channelHelp(const RecordingChannel& channel);
    // The header's subtitle before the page words: frequency words · mode and recorded width.
    static std::string tuningWords(const RecordingChannel& channel, const std::vector<RecordingGroup>& groups);
    // A day strip's accessibility label: "<n> parts through the day", one part included.
    static std::string stripLabel(size_t marks);
    // Outside text as a tooltip: shown as typed, never as markup.
    static QString plainTip(const std::string& text);
    static QString q(const std::string& text) { return QString::fromStdString(text); }
    // A label that shows its text as typed, never as markup.
    static QLabel* plainLabel(QWidget* parent, const QString& text, const QFont& font, const QColor& colour);
    static void setColour(QLabel* label, const QColor& colour);
};

} // namespace corvane::app
