/*
 * Upper-cases the text once, while building the label, and spaces a copy of the section font,
 * leaving the shared one alone.
 */
#include "Theme/SectionHeader.hpp"

#include "Theme/Theme.hpp"

namespace corvane::app {

SectionHeader::SectionHeader(const QString& text, QWidget* parent) : QLabel(text.toUpper(), parent) {
    QFont font = Theme::Font::section();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.33);
    setFont(font);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Theme::inkFaint());
    setPalette(p);
}

} // namespace corvane::app
