#include "pkg/bookmarks/Tone.hpp"

#include "pkg/bookmarks/Dcs.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <cstdio>

namespace corvane::tools::bookmarks {

namespace {

constexpr const char* kErrToneText = "tone must be a CTCSS tone such as 100.0 or a DCS code such as D023N";

} // namespace

const std::array<double, 50> CTCSSTones = {
    67.0,  69.3,  71.9,  74.4,  77.0,  79.7,  82.5,  85.4,  88.5,  91.5,  94.8,  97.4,  100.0,
    103.5, 107.2, 110.9, 114.8, 118.8, 123.0, 127.3, 131.8, 136.5, 141.3, 146.2, 151.4, 156.7,
    159.8, 162.2, 165.5, 167.9, 171.3, 173.8, 177.3, 179.9, 183.5, 186.2, 189.9, 192.8, 196.6,
    199.5, 203.5, 206.5, 210.7, 218.1, 225.7, 229.1, 233.6, 241.8, 250.3, 254.1};

Error ErrTone() {
    return Error::text(kErrToneText);
}

bool IsErrTone(const Error& e) {
    for (const Error* link = &e; link != nullptr; link = link->cause()) {
        if (const auto* t = std::get_if<TextError>(&link->kind()); t != nullptr && t->text == kErrToneText) {
            return true;
        }
    }
    return false;
}

std::string formatCTCSS(double hz) {
    return FormatFixed(hz, 1);
}

Result<Tone> ParseTone(std::string_view text) {
    if (text.size() == 5 && text.front() == 'D' && (text.back() == 'N' || text.back() == 'I')) {
        unsigned code = 0;
        for (char c : text.substr(1, 3)) {
            if (c < '0' || c > '7') {
                return ErrTone();
            }
            code = code * 8 + static_cast<unsigned>(c - '0');
        }
        if (!dcs::IsCode(code)) {
            return ErrTone();
        }
        return Tone{0, static_cast<int>(code), text.back() == 'I'};
    }
    for (double hz : CTCSSTones) {
        if (formatCTCSS(hz) == text) {
            return Tone{hz, 0, false};
        }
    }
    return ErrTone();
}

std::string Tone::Words() const {
    if (CTCSSHz == 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%03o", static_cast<unsigned>(DCSCode));
        return std::string("DCS ") + buf + (DCSInverted ? " inverted" : "");
    }
    return "PL " + formatCTCSS(CTCSSHz);
}

} // namespace corvane::tools::bookmarks
