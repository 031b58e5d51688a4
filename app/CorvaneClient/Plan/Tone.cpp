/*
 * Reads, compares, spells and hashes a bookmark's tone. The text rules themselves live in the
 * bookmark file's tone reader, which parsing and wording both go through. A DCS code is held here
 * as its octal value while a heard one is the decimal reading of the same digits, so matching
 * converts before it compares.
 */
#include "CorvaneClient/Plan/Tone.hpp"

#include "CorvaneClient/Text/FixedText.hpp"
#include "pkg/bookmarkfile/ToneText.hpp"

namespace corvane::app {

namespace {

// 023 octal (19) read as the decimal number 23, as the daemon reports a heard code.
int octalDigitsAsDecimal(int code) {
    // Three bits make one octal digit: 19 is 010 011 in binary, so 0 * 100 + 2 * 10 + 3 = 23. Bits
    // above the ninth are dropped.
    return (code >> 6 & 7) * 100 + (code >> 3 & 7) * 10 + (code & 7);
}

std::size_t mixToneHash(std::size_t seed, std::size_t value) {
    // The shifted seed makes the order of the mixed fields count.
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

ToneError::ToneError() : std::runtime_error(std::string(sentence)) {}

Tone Tone::parse(std::string_view text) {
    const auto read = tools::bookmarks::readTone(text);
    if (!read) {
        throw ToneError();
    }
    // A CTCSS frequency of zero is what marks the text as a DCS code.
    if (read->CTCSSHz != 0) {
        return Tone{Kind::ctcss, read->CTCSSHz, 0, false};
    }
    return Tone{Kind::dcs, 0, read->DCSCode, read->DCSInverted};
}

bool Tone::matches(const SubAudibleTone& heard) const {
    if (kind == Kind::ctcss && heard.kind == SubAudibleTone::Kind::ctcss) {
        // Compared as texts of one decimal, so tiny differences between two doubles do not part
        // equal tones.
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
    // Octal 754 is 492, whose three-bit groups are 7, 5 and 4, giving "D754I" when inverted.
    return std::string{'D', static_cast<char>('0' + (c >> 6 & 7)), static_cast<char>('0' + (c >> 3 & 7)),
                       static_cast<char>('0' + (c & 7)), inverted ? 'I' : 'N'};
}

std::string Tone::words() const {
    return tools::bookmarks::Tone{kind == Kind::ctcss ? hz : 0, kind == Kind::dcs ? code : 0, inverted}
        .Words();
}

} // namespace corvane::app

std::size_t std::hash<corvane::app::Tone>::operator()(const corvane::app::Tone& tone) const noexcept {
    using corvane::app::mixToneHash;
    std::size_t h = std::hash<int>{}(static_cast<int>(tone.kind));
    // Zero of either sign compares equal, so it hashes alike.
    h = mixToneHash(h, tone.hz == 0.0 ? 0 : std::hash<double>{}(tone.hz));
    h = mixToneHash(h, std::hash<int>{}(tone.code));
    return mixToneHash(h, tone.inverted ? 1 : 0);
}
