#include "CorvaneClient/Text/CanonicalText.hpp"

#include "CorvaneClient/Text/TextCase.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace corvane::app {

std::string canonicalText(std::string_view text) {
    utf8proc_uint8_t* out = nullptr;
    const auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                static_cast<utf8proc_ssize_t>(text.size()), &out,
                                static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (n < 0 || out == nullptr) {
        return std::string(text);
    }
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
    return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
}

namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// How a text folds: ASCII alone; lower-casing alone, as every other code point lower-cases to one that
// composition keeps and that composes with nothing beside it; or only through the Unicode tables.
enum class Fold { ascii, lowering, tables };

Fold foldOf(std::string_view text) {
    Fold fold = Fold::ascii;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    for (utf8proc_ssize_t at = 0; at < size;) {
        if (bytes[at] < 0x80) {
            ++at;
            continue;
        }
        utf8proc_int32_t c = 0;
        const auto n = utf8proc_iterate(bytes + at, size - at, &c);
        if (n <= 0 || !foldsByLowering(static_cast<char32_t>(c)))
            return Fold::tables;
        fold = Fold::lowering;
        at += n;
    }
    return fold;
}

} // namespace

bool foldsByLowering(char32_t c) {
    // Latin letters and signs, general punctuation and currency signs, less U+0130, which lower-cases
    // to an ASCII "i"; app_text_fold_test checks every one against the Unicode tables.
    return (c >= 0xa0 && c <= 0x24f && c != 0x130) || (c >= 0x2010 && c <= 0x205e) || (c >= 0x20a0 && c <= 0x20c0);
}

std::string foldedText(std::string_view text) {
    switch (foldOf(text)) {
    case Fold::ascii: {
        // Searches fold every keystroke: ASCII needs no Unicode tables.
        std::string out(text);
        for (char& c : out)
            c = lowerASCII(c);
        return out;
    }
    case Fold::lowering:
        return lowerCased(text);
    case Fold::tables:
        break;
    }
    return canonicalText(lowerCased(text));
}

bool containsFolded(std::string_view text, std::string_view foldedNeedle) {
    const Fold fold = foldOf(text);
    if (fold != Fold::tables && isASCII(foldedNeedle)) {
        // The folded text's ASCII bytes are the text's own, lower-cased, where they stand: searches run
        // every keystroke over many lines and need no copy. An ASCII needle matches ASCII bytes only.
        return foldedNeedle.empty() ||
               std::search(text.begin(), text.end(), foldedNeedle.begin(), foldedNeedle.end(),
                           [](char a, char b) { return lowerASCII(a) == b; }) != text.end();
    }
    if (fold == Fold::ascii)
        return false; // a needle with other code points is not in ASCII
    return foldedText(text).find(foldedNeedle) != std::string::npos;
}

namespace {

// The length of the white space code point at the front of `text`, or 0.
size_t spaceAt(std::string_view text) {
    utf8proc_int32_t c = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                    static_cast<utf8proc_ssize_t>(text.size()), &c);
    if (n <= 0)
        return 0;
    const auto category = utf8proc_category(c);
    const bool space = (c >= 0x09 && c <= 0x0d) || c == 0x85 || category == UTF8PROC_CATEGORY_ZS ||
                       category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
    return space ? static_cast<size_t>(n) : 0;
}

} // namespace

std::string_view trimmedText(std::string_view text) {
    while (const size_t n = spaceAt(text))
        text.remove_prefix(n);
    // Walk back to the start of the last code point each time.
    for (;;) {
        size_t start = text.size();
        while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xc0) == 0x80 && text.size() - start < 3)
            --start;
        if (start == 0)
            break;
        --start;
        const size_t n = spaceAt(text.substr(start));
        if (n == 0 || start + n != text.size())
            break;
        text.remove_suffix(n);
    }
    return text;
}

} // namespace corvane::app
