/*
 * Wraps the tone reader so that a refused text comes back as one recognisable error, matched by
 * its text.
 */
#include "pkg/bookmarks/Tone.hpp"

#include <cstring>

namespace corvane::tools::bookmarks {

Error ErrTone() {
    return Error::text(kToneRule);
}

bool IsErrTone(const Error& e) {
    // A tone error that sits as the cause inside another error still counts.
    for (const Error* link = &e; link != nullptr; link = link->cause()) {
        if (const auto* t = std::get_if<TextError>(&link->kind()); t != nullptr && t->text == kToneRule) {
            return true;
        }
    }
    return false;
}

std::string formatCTCSS(double hz) {
    return ctcssText(hz);
}

Result<Tone> ParseTone(std::string_view text) {
    if (auto tone = readTone(text)) {
        return *tone;
    }
    return ErrTone();
}

} // namespace corvane::tools::bookmarks
