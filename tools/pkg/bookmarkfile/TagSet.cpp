/*
 * Trims white space from UTF-8 text and turns tag lists into sorted sets without repeats.
 * trimWhiteSpace eats one character at a time, through spaceAt at the front and spaceBefore at the
 * back, and tagSet applies it to each tag. Characters are classified by utf8proc, not by the C
 * library, so the active locale has no effect.
 */
#include "pkg/bookmarkfile/TagSet.hpp"

#include <utf8proc.h>

#include <algorithm>

namespace corvane::tools::bookmarks {

namespace {

bool isWhiteSpace(utf8proc_int32_t c) {
    // These are control characters in Unicode, so the separator categories tested below would miss
    // them.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) {
        return true;
    }
    const auto category = utf8proc_category(c);
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
           category == UTF8PROC_CATEGORY_ZP;
}

// The byte length of the white-space character that ends text, or 0.
size_t spaceBefore(std::string_view text) {
    size_t start = text.size();
    // Steps back over continuation bytes to the lead byte, at most four bytes in all: for E3 80 80
    // it stops at E3 and spaceAt gives 3.
    for (int back = 0; back < 4 && start > 0; ++back) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) {
            const size_t n = spaceAt(text.substr(start));
            // The character must reach the end of the text; in 20 80 the blank is one byte but the
            // tail is two, so nothing is trimmed.
            return n == text.size() - start ? n : 0;
        }
    }
    return 0;
}

} // namespace

size_t spaceAt(std::string_view text) {
    utf8proc_int32_t c = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                    static_cast<utf8proc_ssize_t>(text.size()), &c);
    // utf8proc gives a negative length for invalid UTF-8 and 0 for empty text; both mean no space.
    return n > 0 && isWhiteSpace(c) ? static_cast<size_t>(n) : 0;
}

std::string_view trimWhiteSpace(std::string_view text) {
    // An ASCII byte is a whole character, and white space only as a blank or a control in \t..\r.
    const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    const auto asciiSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty()) {
        const size_t n = ascii(text.front()) ? (asciiSpace(text.front()) ? 1 : 0) : spaceAt(text);
        if (n == 0) {
            break;
        }
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        const size_t n = ascii(text.back()) ? (asciiSpace(text.back()) ? 1 : 0) : spaceBefore(text);
        if (n == 0) {
            break;
        }
        text.remove_suffix(n);
    }
    return text;
}

std::vector<std::string> tagSet(const std::vector<std::string>& tags) {
    std::vector<std::string> out;
    out.reserve(tags.size());
    for (const auto& t : tags) {
        if (const auto trimmed = trimWhiteSpace(t); !trimmed.empty()) {
            out.emplace_back(trimmed);
        }
    }
    // UTF-8 byte order is code-point order.
    std::sort(out.begin(), out.end());
    // std::unique drops only neighbouring repeats, so the sort has to come first.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace corvane::tools::bookmarks
