#include "pkg/plugin/Text.hpp"

#include <cstdint>

namespace corvane::tools::plugin {

namespace {

// Length of the valid UTF-8 sequence at `at`, or 0 when the byte there starts none.
std::size_t validSequence(std::string_view s, std::size_t at) {
    const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[at + i]); };
    const std::size_t left = s.size() - at;
    const auto c0 = b(0);
    if (c0 < 0x80) {
        return 1;
    }
    const auto cont = [&](std::size_t i) { return i < left && (b(i) & 0xc0) == 0x80; };
    if (c0 >= 0xc2 && c0 <= 0xdf) {
        return cont(1) ? 2 : 0;
    }
    if (c0 >= 0xe0 && c0 <= 0xef) {
        if (!cont(1) || !cont(2)) {
            return 0;
        }
        const auto c1 = b(1);
        if ((c0 == 0xe0 && c1 < 0xa0) || (c0 == 0xed && c1 > 0x9f)) {
            return 0; // overlong, or a surrogate
        }
        return 3;
    }
    if (c0 >= 0xf0 && c0 <= 0xf4) {
        if (!cont(1) || !cont(2) || !cont(3)) {
            return 0;
        }
        const auto c1 = b(1);
        if ((c0 == 0xf0 && c1 < 0x90) || (c0 == 0xf4 && c1 > 0x8f)) {
            return 0;
        }
        return 4;
    }
    return 0;
}

} // namespace

std::string latin1Repaired(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = validSequence(bytes, at);
        if (n > 0) {
            out.append(bytes.substr(at, n));
            at += n;
            continue;
        }
        const auto c = static_cast<std::uint8_t>(bytes[at++]);
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
    return out;
}

std::string quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<std::uint8_t>(ch);
        switch (ch) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 0x0f];
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

} // namespace corvane::tools::plugin
