#include "CorvaneClient/Plan/Tone.hpp"

#include "CorvaneClient/Text/FixedText.hpp"
#include "pkg/bookmarkfile/ToneText.hpp"

namespace corvane::app {

namespace {

// 023 octal (19) read as the decimal number 23, as the daemon reports a heard code.
int octalDigitsAsDecimal(int code) {
    return (code >> 6 & 7) * 100 + (code >> 3 & 7) * 10 + (code & 7);
}

} // namespace

ToneError::ToneError() : std::runtime_error(tools::bookmarks::kToneRule) {}

Tone Tone::parse(std::string_view text) {
    const auto read = tools::bookmarks::readTone(text);
    if (!read) {
        throw ToneError();
    }
    if (read->CTCSSHz != 0) {
        return Tone{Kind::ctcss, read->CTCSSHz, 0, false};
    }
    return Tone{Kind::dcs, 0, read->DCSCode, read->DCSInverted};
}

bool Tone::matches(const SubAudibleTone& heard) const {
    if (kind == Kind::ctcss && heard.kind == SubAudibleTone::Kind::ctcss) {
        return fixedText(hz, 1) == fixedText(heard.standardHz, 1);
    }
    if (kind == Kind::dcs && heard.kind == SubAudibleTone::Kind::dcs) {
        return heard.code == octalDigitsAsDecimal(code) && heard.inverted == inverted;
    }
    return false;
}

std::string Tone::spelling() const {
    if (kind == Kind::ctcss) {
        return tools::bookmarks::ctcssText(hz);
    }
    const auto c = static_cast<unsigned>(code);
    return std::string{'D', static_cast<char>('0' + (c >> 6 & 7)), static_cast<char>('0' + (c >> 3 & 7)),
                       static_cast<char>('0' + (c & 7)), inverted ? 'I' : 'N'};
}

std::string Tone::words() const {
    return tools::bookmarks::Tone{kind == Kind::ctcss ? hz : 0, kind == Kind::dcs ? code : 0, inverted}
        .Words();
}

} // namespace corvane::app
