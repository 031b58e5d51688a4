/*
 * Converts tones between their text and a Tone. readTone tells the two kinds apart by shape,
 * checks a DCS code against the shared code list and matches CTCSS text against the table as
 * ctcssText prints it. Words goes the other way, for display, and its output is not a text that
 * readTone accepts.
 */
#include "pkg/bookmarkfile/ToneText.hpp"

#include "common/DcsCodes.hpp"

#include <charconv>

namespace corvane::tools::bookmarks {

const std::array<double, 50> CTCSSTones = {
    67.0,  69.3,  71.9,  74.4,  77.0,  79.7,  82.5,  85.4,  88.5,  91.5,  94.8,  97.4,  100.0,
    103.5, 107.2, 110.9, 114.8, 118.8, 123.0, 127.3, 131.8, 136.5, 141.3, 146.2, 151.4, 156.7,
    159.8, 162.2, 165.5, 167.9, 171.3, 173.8, 177.3, 179.9, 183.5, 186.2, 189.9, 192.8, 196.6,
    199.5, 203.5, 206.5, 210.7, 218.1, 225.7, 229.1, 233.6, 241.8, 250.3, 254.1};

std::string ctcssText(double hz) {
    char buf[64];
    // to_chars writes no terminator, so r.ptr marks the end; a value too long for the buffer gives
    // an empty string.
    const auto r = std::to_chars(buf, buf + sizeof buf, hz, std::chars_format::fixed, 1);
    return r.ec == std::errc{} ? std::string(buf, r.ptr) : std::string();
}

std::optional<Tone> readTone(std::string_view text) {
    // The length is tested first, which keeps front, back and the three-digit substr within the
    // text.
    if (text.size() == 5 && text.front() == 'D' && (text.back() == 'N' || text.back() == 'I')) {
        unsigned code = 0;
        for (char c : text.substr(1, 3)) {
            if (c < '0' || c > '7') {
                return std::nullopt;
            }
            // Builds the number from octal digits: "023" goes 0, 2, then 2 * 8 + 3 = 19, which is
            // octal 023.
            code = code * 8 + static_cast<unsigned>(c - '0');
        }
        if (!common::isDcsCode(code)) {
            return std::nullopt;
        }
        return Tone{0, static_cast<int>(code), text.back() == 'I'};
    }
    // Cheap refusals first: every tone text is 4 or 5 characters.
    if (text.size() < 4 || text.size() > 5) {
        return std::nullopt;
    }
    // Each tone's text, made once.
    static const std::array<std::string, CTCSSTones.size()> texts = [] {
        std::array<std::string, CTCSSTones.size()> out;
        for (size_t i = 0; i < CTCSSTones.size(); ++i) {
            out[i] = ctcssText(CTCSSTones[i]);
        }
        return out;
    }();
    for (size_t i = 0; i < texts.size(); ++i) {
        // Comparing text rather than numbers is what refuses "100" and "100.00" although both
        // equal 100.0.
        if (texts[i] == text) {
            return Tone{CTCSSTones[i], 0, false};
        }
    }
    return std::nullopt;
}

std::string Tone::Words() const {
    // A frequency of 0 is what marks a DCS tone, so a default Tone reads "DCS 000".
    if (CTCSSHz == 0) {
        const auto code = static_cast<unsigned>(DCSCode);
        // Each octal digit is three bits: 492 gives 7, 5 and 4, hence "754", and leading zeros are
        // kept.
        const std::string digits = {static_cast<char>('0' + (code >> 6 & 7)),
                                    static_cast<char>('0' + (code >> 3 & 7)),
                                    static_cast<char>('0' + (code & 7))};
        return "DCS " + digits + (DCSInverted ? " inverted" : "");
    }
    return "PL " + ctcssText(CTCSSHz);
}

} // namespace corvane::tools::bookmarks
