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

std::string foldedText(std::string_view text) {
    // ASCII needs neither composition nor Unicode case tables: searches fold every keystroke.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    return canonicalText(lowerCased(text));
}

namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

bool containsFolded(std::string_view text, std::string_view foldedNeedle) {
    if (isASCII(text) && isASCII(foldedNeedle)) {
        // Searches fold every keystroke over many lines: ASCII ones need no copy.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return std::search(text.begin(), text.end(), foldedNeedle.begin(), foldedNeedle.end(),
                           [&](char a, char b) { return lower(a) == b; }) != text.end() || foldedNeedle.empty();
    }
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
