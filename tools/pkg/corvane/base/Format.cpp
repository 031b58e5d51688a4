/*
 * Formats strings and numbers for output and offers small ASCII text helpers. Quote() walks its
 * input one code point at a time and hands each to appendEscaped(), which asks printable() whether
 * the raw bytes may stand. The number formatters write into fixed stack buffers and return a copy.
 * Nothing here keeps state between calls.
 */
#include "pkg/corvane/base/Format.hpp"

#include <utf8proc.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace corvane::tools {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes the highest digit first and pads with zeros: value 10 with 2 digits gives "0a". Bits
// above the requested digits are dropped.
void appendHex(std::string& out, unsigned long value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out += kHex[(value >> (4 * i)) & 0xF];
    }
}

// Relies on the order of utf8proc's categories: LU to SO spans letters, marks, numbers,
// punctuation and symbols. Unassigned code points sort before it, separators and controls after
// it, so the plain space needs its own test and a no-break space is escaped.
bool printable(utf8proc_int32_t cp) {
    if (cp == ' ') {
        return true;
    }
    const auto cat = utf8proc_category(cp);
    return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_SO;
}

void appendEscaped(std::string& out, utf8proc_int32_t cp, std::string_view raw) {
    switch (cp) {
    case '\a':
        out += "\\a";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\v':
        out += "\\v";
        return;
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    default:
        break;
    }
    if (printable(cp)) {
        out.append(raw);
    } else if (cp < ' ' || cp == 0x7F) {
        out += "\\x";
        appendHex(out, static_cast<unsigned long>(cp), 2);
    } else if (cp < 0x10000) {
        out += "\\u";
        appendHex(out, static_cast<unsigned long>(cp), 4);
    } else {
        out += "\\U";
        appendHex(out, static_cast<unsigned long>(cp), 8);
    }
}

} // namespace

std::string Quote(std::string_view text) {
    std::string out = "\"";
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        // Invalid UTF-8 is escaped one byte at a time and decoding restarts at the next byte, so
        // valid text after a bad byte survives and the loop always advances.
        if (n <= 0) {
            out += "\\x";
            appendHex(out, *p, 2);
            ++p;
            --left;
            continue;
        }
        appendEscaped(out, cp, std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n)));
        p += n;
        left -= n;
    }
    out += '"';
    return out;
}

std::string FormatG(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    // Must come before the conversion: to_chars writes infinities without an 'e', and the exponent
    // search below depends on finding one.
    if (std::isinf(value)) {
        return value > 0 ? "+Inf" : "-Inf";
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    // The scientific form exists first to learn the decimal exponent. 100000 gives "1e+05",
    // exponent 5, and is redone as "100000"; 1000000 gives "1e+06" and is returned as it stands.
    const auto e = sci.find('e');
    const int exponent = std::atoi(sci.c_str() + e + 1);
    if (exponent < -4 || exponent >= 6) {
        return sci;
    }
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string FormatPrecisionG(double value, int precision) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", precision, value);
    return buf;
}

// The result is a view into the caller's characters and must not outlive them. Input of white
// space alone gives an empty view.
std::string_view TrimSpace(std::string_view s) {
    constexpr std::string_view ws = " \t\n\v\f\r";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) {
        return {};
    }
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::string LowerASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string FormatFixed(double value, int decimals) {
    // The largest double has 309 digits before the point, so this holds any value with a sign and
    // up to 88 decimals; snprintf cuts longer output.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

} // namespace corvane::tools
