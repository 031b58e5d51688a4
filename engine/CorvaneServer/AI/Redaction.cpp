/*
 * Hides a key in text by working out several spellings it may appear in and replacing those
 * spellings one after another with a fixed mark. KeyForms builds the list once, without duplicates
 * and longest first, and redact() runs one full pass over the text for each form.
 */
#include "CorvaneServer/AI/Redaction.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Escapes.hpp"

namespace corvane::server {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isQueryCharacter(unsigned char c) {
    return isAsciiAlnum(c) ||
           std::string_view("!$&'()*+,-./:;=?@_~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string percentEncoded(std::string_view key, bool (*keep)(unsigned char)) {
    std::string out;
    for (const char ch : key) {
        const auto c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out += ch;
        } else {
            out += '%';
            // Upper-case hex, high half first: a slash, byte 0x2F, becomes %2F under isAsciiAlnum,
            // while isQueryCharacter keeps it as it is.
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        }
    }
    return out;
}

std::string jsonEscaped(std::string_view key, bool escapeSlash) {
    std::string out;
    for (const char ch : key) {
        const auto c = static_cast<unsigned char>(ch);
        // The shared escapes come first; the cases below see only characters for which this
        // returned null.
        if (const char* escape = common::sharedEscape(ch)) {
            out += escape;
            continue;
        }
        switch (ch) {
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '/':
            out += escapeSlash ? "\\/" : "/";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += static_cast<char>(std::tolower(kHex[c & 0x0f]));
            } else {
                out += ch;
            }
        }
    }
    return out;
}

// Length in code points: UTF-8 continuation bytes do not count.
std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

// One pass that copies the text around each occurrence: replacing in place would move the rest of
// the text at every hit, quadratic in a long line full of keys.
void replaceAll(std::string& text, std::string_view form) {
    constexpr std::string_view kMark = "[key]";
    std::size_t at = text.find(form);
    if (at == std::string::npos)
        return;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (; at != std::string::npos; at = text.find(form, from)) {
        out.append(text, from, at - from);
        out += kMark;
        from = at + form.size();
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

} // namespace

KeyForms::KeyForms(std::string_view key) {
    if (key.empty())
        return;
    forms_ = {std::string(key), jsonEscaped(key, false), jsonEscaped(key, true),
              percentEncoded(key, isAsciiAlnum), percentEncoded(key, isQueryCharacter)};
    // Many keys give the same text for several forms; sorting puts equal ones side by side, which
    // unique() needs.
    std::sort(forms_.begin(), forms_.end());
    forms_.erase(std::unique(forms_.begin(), forms_.end()), forms_.end());
    // A short form run first could break up a longer one: the key % has the forms %25 and %, and
    // replacing % first would leave [key]25.
    std::stable_sort(forms_.begin(), forms_.end(), [](const std::string& a, const std::string& b) {
        return characters(a) > characters(b);
    });
    // replaceAll() needs a non-empty form: an empty one is found at every position and would never
    // move from forward.
    forms_.erase(std::remove(forms_.begin(), forms_.end(), std::string()), forms_.end());
}

void KeyForms::redact(std::string& text) const {
    for (const auto& form : forms_)
        replaceAll(text, form);
}

std::string redacting(std::string_view key, std::string_view text) {
    std::string out(text);
    KeyForms(key).redact(out);
    return out;
}

} // namespace corvane::server
