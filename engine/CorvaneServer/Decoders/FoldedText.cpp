/*
 * Walks text one code point at a time from either end, so that trimming and caseless comparison
 * work on UTF-8 without copying or validating it first. Decoding cannot fail: a bad byte becomes a
 * one-byte value above the Unicode range, and the walk goes on. The trimming functions and
 * tokenise return views into the caller's text, which must outlive them.
 */
#include "CorvaneServer/Decoders/FoldedText.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <utf8proc.h>

namespace corvane::server {
namespace {

// A byte that is not part of valid UTF-8, lifted out of the code point range so that it is
// neither blank nor punctuation and equals only itself.
constexpr std::int32_t kStrayByte = 0x110000;

struct CodePoint {
    std::int32_t value;
    std::size_t length;
};

// `text` must not be empty. The length returned is at least 1, so loops that remove it always
// advance.
CodePoint firstCodePoint(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x80) {
        return {lead, 1};
    }
    utf8proc_int32_t cp = -1;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                    static_cast<utf8proc_ssize_t>(text.size()), &cp);
    if (n <= 0) {
        // Adding the byte keeps different stray bytes unequal: 0xFF becomes 0x1100FF.
        return {kStrayByte + lead, 1};
    }
    return {cp, static_cast<std::size_t>(n)};
}

// `text` must not be empty.
CodePoint lastCodePoint(std::string_view text) {
    const std::size_t size = text.size();
    std::size_t start = size - 1;
    // Back over at most three continuation bytes to where a sequence could begin.
    while (start > 0 && size - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    const CodePoint cp = firstCodePoint(text.substr(start));
    // The sequence found must end exactly where the text ends. In "a" followed by 0x80 the search
    // backs up to "a", whose length of 1 falls short of 2, so the 0x80 counts as a stray byte.
    if (start + cp.length == size) {
        return cp;
    }
    return {kStrayByte + static_cast<unsigned char>(text.back()), 1};
}

bool isBlank(std::int32_t cp) {
    // Unicode classes the tab as a control character, so the category test below would miss it.
    if (cp == '\t' || cp == ' ') {
        return true;
    }
    return cp >= 0x80 && cp < kStrayByte && utf8proc_category(cp) == UTF8PROC_CATEGORY_ZS;
}

// Symbols such as "+" and "$" belong to other categories and are kept.
bool isPunctuation(std::int32_t cp) {
    if (cp >= kStrayByte) {
        return false;
    }
    switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
        return true;
    default:
        return false;
    }
}

// Maps one code point to one, so "ß" and "ss" stay different.
std::int32_t lowered(std::int32_t cp) {
    if (cp < 0x80) {
        return (cp >= 'A' && cp <= 'Z') ? cp + ('a' - 'A') : cp;
    }
    return cp < kStrayByte ? utf8proc_tolower(cp) : cp;
}

template <class Pred> std::string_view trimmed(std::string_view text, Pred drop) {
    while (!text.empty()) {
        const CodePoint cp = firstCodePoint(text);
        if (!drop(cp.value)) {
            break;
        }
        text.remove_prefix(cp.length);
    }
    while (!text.empty()) {
        const CodePoint cp = lastCodePoint(text);
        if (!drop(cp.value)) {
            break;
        }
        text.remove_suffix(cp.length);
    }
    return text;
}

// Must name the same characters as the search in tokenise, which sizes its vector by this count.
bool isSeparator(char c) {
    return c == ',' || c == ' ' || c == '-';
}

} // namespace

std::string_view trimBlanks(std::string_view text) {
    return trimmed(text, isBlank);
}

bool equalLowered(std::string_view a, std::string_view b) {
    while (!a.empty() && !b.empty()) {
        const CodePoint x = firstCodePoint(a);
        const CodePoint y = firstCodePoint(b);
        if (x.value != y.value && lowered(x.value) != lowered(y.value)) {
            return false;
        }
        // Each side moves by its own length, because equal letters may differ in size: the Kelvin
        // sign takes three bytes and lower-cases to the one-byte "k".
        a.remove_prefix(x.length);
        b.remove_prefix(y.length);
    }
    // Text left on one side means the other was only a prefix.
    return a.empty() && b.empty();
}

bool sameFolded(std::string_view a, std::string_view b) {
    return equalLowered(trimBlanks(a), trimBlanks(b));
}

// "Foo, (bar)-x" is cut into "Foo", "", "(bar)" and "x", and yields "Foo", "bar" and "x". The
// separators are ASCII, so a cut cannot fall inside a valid multi-byte sequence.
std::vector<std::string_view> tokenise(std::string_view text) {
    std::vector<std::string_view> words;
    words.reserve(static_cast<std::size_t>(std::count_if(text.begin(), text.end(), isSeparator)) + 1);
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t cut = text.find_first_of(", -", start);
        const std::size_t end = cut == std::string_view::npos ? text.size() : cut;
        // Blanks go first, since a tab or no-break space outside a bracket would hide it from the
        // punctuation trim.
        const std::string_view word = trimmed(trimBlanks(text.substr(start, end - start)), isPunctuation);
        if (!word.empty()) {
            words.push_back(word);
        }
        start = end + 1;
    }
    return words;
}

} // namespace corvane::server
