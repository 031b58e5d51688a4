#include "pkg/plugin/Text.hpp"

#include <cstdint>

#include "common/Escapes.hpp"
#include "common/Utf8.hpp"

namespace corvane::tools::plugin {

std::string latin1Repaired(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto step = common::utf8StepAt(bytes, at);
        if (step.valid) {
            out.append(bytes.substr(at, step.length));
        } else {
            // Every byte of an ill-formed step after the first is a continuation byte, which no
            // valid sequence starts with: mapping the step byte by byte loses nothing.
            for (const char ch : bytes.substr(at, step.length)) {
                const auto c = static_cast<std::uint8_t>(ch);
                out += static_cast<char>(0xc0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3f));
            }
        }
        at += step.length;
    }
    return out;
}

std::string quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (const char* escape = common::sharedEscape(ch)) {
            out += escape;
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

} // namespace corvane::tools::plugin
