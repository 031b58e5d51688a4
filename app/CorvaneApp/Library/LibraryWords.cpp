#include "Library/LibraryWords.hpp"

#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "CorvaneClient/Text/Frequency.hpp"

#include <QLabel>
#include <QTextDocument>

namespace corvane::app {

std::string LibraryWords::modeWord(int mode) { return mode == 0 ? std::string() : DemodMode::word(mode); }

std::string LibraryWords::stripLabel(size_t marks) {
    return std::to_string(marks) + " parts through the day";
}

std::string LibraryWords::channelHelp(const RecordingChannel& channel) {
    std::string help = BookmarkNaming::frequencyWords(channel.frequencyHz);
    if (const std::string mode = modeWord(channel.mode); !mode.empty()) {
        help += " " + mode;
    }
    if (channel.running) {
        help += "; recording now";
    }
    return help;
}

std::string LibraryWords::tuningWords(const RecordingChannel& channel, const std::vector<RecordingGroup>& groups) {
    std::string words = BookmarkNaming::frequencyWords(channel.frequencyHz);
    if (std::string mode = modeWord(channel.mode); !mode.empty()) {
        if (const auto width = Recordings::channelWidth(groups, channel)) {
            mode += " " + Frequency::width(*width);
        }
        words += " \u00B7 " + mode;
    }
    return words;
}

QString LibraryWords::plainTip(const std::string& text) {
    return text.empty() ? QString() : Qt::convertFromPlainText(q(text), Qt::WhiteSpaceNormal);
}

QLabel* LibraryWords::plainLabel(QWidget* parent, const QString& text, const QFont& font, const QColor& colour) {
    // The format before the words: a format set after them sets the words again, and the bus hears
    // the label's name change twice.
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    setColour(l, colour);
    return l;
}

void LibraryWords::setColour(QLabel* label, const QColor& colour) {
    // A palette set again sends a change event and a repaint; a tick sets the same colour each time.
    if (label->palette().color(QPalette::WindowText) == colour) {
        return;
    }
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

} // namespace corvane::app
