/*
 * Measures and cuts text by terminal columns instead of bytes, treating escape sequences as having
 * no width. Text is first split at each ESC, with escapeEnd deciding how far a sequence reaches;
 * the plain runs between are decoded as UTF-8 and each code point is weighed by runeWidth.
 * Splitting, measuring and cutting share that one walk, so they agree on where a sequence ends.
 * Nothing is kept between calls.
 */
#include "internal/ui/Width.hpp"

#include <utf8proc.h>

#include <array>
#include <tuple>
#include <utility>

namespace corvane::tools::ui {

namespace {

// Inclusive ranges that take two columns. runeWidth asks for the category first, so a combining
// mark inside a range, such as U+3099, still counts 0.
constexpr std::array<std::pair<char32_t, char32_t>, 18> kWideRanges{{
    {0x1100, 0x115F},
    {0x2E80, 0x303E},
    {0x3041, 0x33FF},
    {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},
    {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},
    {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},
    {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF},
    {0x1F900, 0x1F9FF},
    {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
}};

// One code point at the front of s: (code point, bytes used); an invalid byte is U+FFFD of length 1.
std::pair<char32_t, size_t> decode(std::string_view s) {
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                    static_cast<utf8proc_ssize_t>(s.size()), &cp);
    if (n <= 0) {
        // Using up one byte even on failure keeps the callers' loops moving and lets decoding
        // resume at the next byte.
        return {0xFFFD, 1};
    }
    return {static_cast<char32_t>(cp), static_cast<size_t>(n)};
}

bool plainASCII(std::string_view s) {
    for (unsigned char c : s) {
        // ESC is refused although it is ASCII: asciiWidth would count the printable rest of a
        // sequence, 3 columns for the "[1m" of a bold code.
        if (c >= 0x80 || c == 0x1B) {
            return false;
        }
    }
    return true;
}

int asciiWidth(std::string_view s) {
    int n = 0;
    for (unsigned char c : s) {
        n += (c >= 0x20 && c < 0x7F) ? 1 : 0;
    }
    return n;
}

int plainWidth(std::string_view s) {
    int n = 0;
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            n += (c >= 0x20 && c < 0x7F) ? 1 : 0;
            ++i;
            continue;
        }
        const auto [cp, len] = decode(s.substr(i));
        n += runeWidth(cp);
        i += len;
    }
    return n;
}

// Walks the runs of text without building a list: plain(view) and escape(view) per run.
template <class Plain, class Escape> void eachSegment(std::string_view text, Plain&& plain, Escape&& escape) {
    size_t start = 0;
    size_t i = 0;
    while ((i = text.find('\x1b', start)) != std::string_view::npos) {
        // The test on i leaves out the empty run between two adjacent escapes. A false from plain
        // ends the whole walk, so later escapes are not reported either.
        if (i > start && !plain(text.substr(start, i - start))) {
            return;
        }
        const size_t end = escapeEnd(text, i);
        escape(text.substr(i, end - i));
        start = end;
    }
    if (start < text.size()) {
        plain(text.substr(start));
    }
}

} // namespace

bool wide(char32_t cp) {
    for (const auto& [lo, hi] : kWideRanges) {
        if (cp >= lo && cp <= hi) {
            return true;
        }
    }
    return false;
}

int runeWidth(char32_t cp) {
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) {
        return 0;
    }
    if (cp < 0x7F) {
        return 1;
    }
    // Nonspacing and enclosing marks and format characters take no column of their own: "e"
    // followed by U+0301 is 1 column in total.
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
        return 0;
    default:
        break;
    }
    return wide(cp) ? 2 : 1;
}

size_t escapeEnd(std::string_view text, size_t i) {
    if (i + 1 >= text.size()) {
        return text.size();
    }
    const char next = text[i + 1];
    if (next == '[') {
        for (size_t j = i + 2; j < text.size(); ++j) {
            const auto c = static_cast<unsigned char>(text[j]);
            // A control sequence ends at its first byte in 0x40..0x7E. In "\x1b[31mb" that is the
            // "m" at index 4, so the result is 5; with no such byte the rest of the text belongs
            // to the escape.
            if (c >= 0x40 && c <= 0x7E) {
                return j + 1;
            }
        }
        return text.size();
    }
    // These introducers open a string that runs to BEL or to ESC and a backslash, so its payload,
    // a window title for example, is not counted as text.
    if (next == 'P' || next == ']' || next == '^' || next == '_') {
        for (size_t j = i + 2; j < text.size(); ++j) {
            if (text[j] == '\x07') {
                return j + 1;
            }
            if (text[j] == '\x1b' && j + 1 < text.size() && text[j + 1] == '\\') {
                return j + 2;
            }
        }
        return text.size();
    }
    return i + 2;
}

// The views point into text, so the caller must keep its storage alive as long as the list is
// used.
std::vector<segment> segments(std::string_view text) {
    std::vector<segment> out;
    eachSegment(
        text,
        [&out](std::string_view p) {
            out.push_back({p, false});
            return true;
        },
        [&out](std::string_view e) {
            out.push_back({e, true});
        });
    return out;
}

bool hasEscape(std::string_view text) {
    return text.find('\x1b') != std::string_view::npos;
}

int Visible(std::string_view text) {
    if (plainASCII(text)) {
        return asciiWidth(text);
    }
    int n = 0;
    eachSegment(
        text,
        [&n](std::string_view p) {
            n += plainWidth(p);
            return true;
        },
        [](std::string_view) {});
    return n;
}

std::string truncateVisible(std::string_view text, int limit) {
    std::string out;
    out.reserve(text.size());
    int width = 0;
    bool stopped = false;
    eachSegment(
        text,
        [&](std::string_view p) {
            size_t i = 0;
            while (i < p.size()) {
                const auto c = static_cast<unsigned char>(p[i]);
                char32_t cp = c;
                size_t len = 1;
                if (c >= 0x80) {
                    std::tie(cp, len) = decode(p.substr(i));
                }
                const int w = c < 0x80 ? (c >= 0x20 && c < 0x7F ? 1 : 0) : runeWidth(cp);
                // A wide code point is never split: with limit 3, "漢字" keeps the first character
                // at 2 columns, since the second would make 4. Reaching the limit exactly does not
                // stop the walk, so a closing escape right after the last fitting character
                // survives.
                if (width + w > limit) {
                    stopped = true;
                    break;
                }
                width += w;
                i += len;
            }
            out += p.substr(0, i);
            // After a cut the remaining escapes are dropped, a colour reset among them, so a
            // caller that cuts coloured text has to close the colour itself.
            return !stopped;
        },
        [&](std::string_view e) { out += e; });
    return out;
}

} // namespace corvane::tools::ui
