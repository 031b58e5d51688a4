/*
 * Splits UTF-8 text at the borders of user-perceived characters, either to shorten it or to list
 * the pieces. Both functions walk it the same way: decode one code point, ask utf8proc whether a
 * break lies before it, then step on by its bytes. The previous code point and utf8proc's state
 * carry over between steps, so the walk must begin at the start of the text.
 */
#include "CorvaneClient/Text/Graphemes.hpp"

#include <utf8proc.h>

namespace corvane::app {

std::string cutGraphemes(std::string_view text, std::size_t limit) {
    // A character takes at least one byte, so a text this short needs no walk.
    if (text.size() <= limit) {
        return std::string(text);
    }
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    utf8proc_int32_t state = 0;
    utf8proc_int32_t previous = -1;
    std::size_t count = 0;
    std::size_t keep = 0; // the byte length of the first limit - 1 characters
    for (utf8proc_ssize_t at = 0; at < size;) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(bytes + at, size - at, &cp);
        if (n <= 0) {
            // A byte that does not decode counts as one character: -1 forces a break before it
            // and, as previous, after it.
            n = 1;
            cp = -1;
        }
        const bool starts = previous < 0 || cp < 0 || utf8proc_grapheme_break_stateful(previous, cp, &state);
        if (starts) {
            // With limit 3, "abcd" sets keep to 2 at "c"; "d" is the fourth start and returns
            // "ab…".
            if (count == limit - 1) {
                keep = static_cast<std::size_t>(at);
            }
            if (++count > limit) {
                return std::string(text.substr(0, keep)) + "\u2026";
            }
        }
        previous = cp;
        at += n;
    }
    return std::string(text);
}

std::vector<std::string> graphemes(std::string_view text) {
    std::vector<std::string> out;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    utf8proc_int32_t state = 0;
    utf8proc_int32_t previous = -1;
    for (utf8proc_ssize_t at = 0; at < size;) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(bytes + at, size - at, &cp);
        if (n <= 0) {
            n = 1;
            cp = -1;
        }
        const bool starts = previous < 0 || cp < 0 || utf8proc_grapheme_break_stateful(previous, cp, &state);
        if (starts || out.empty()) {
            out.emplace_back();
        }
        // A code point that starts nothing joins the last piece, so the pieces in order give the
        // text back byte for byte.
        out.back().append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(n)));
        previous = cp;
        at += n;
    }
    return out;
}

} // namespace corvane::app
