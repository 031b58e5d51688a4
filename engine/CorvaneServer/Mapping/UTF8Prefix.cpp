/*
 * Cuts text to a byte budget one character at a time. characterLength judges the character at the
 * front of the remaining view; utf8Prefix appends it or U+FFFD, drops the consumed bytes and goes
 * on until the text or the budget runs out.
 */
#include "CorvaneServer/Mapping/UTF8Prefix.hpp"

#include <cstdint>

namespace corvane::server {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

bool isContinuation(unsigned char byte) noexcept {
    return (byte & 0xC0) == 0x80;
}

// Length of the well-formed character at the start of `text`, or 0 when it is not one (overlong
// forms, surrogates, code points above U+10FFFF and cut sequences included).
std::size_t characterLength(std::string_view text) noexcept {
    // Reads the first byte unchecked, so `text` must not be empty; the loop condition in
    // utf8Prefix ensures that.
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    std::uint32_t codePoint = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!isContinuation(byte))
            return 0;
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    // A value below the minimum for its length is overlong: C0 AF decodes to 0x2F, under 0x80.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string utf8Prefix(std::string_view text, std::size_t maxBytes) {
    std::string result;
    result.reserve(text.size() < maxBytes ? text.size() : maxBytes);
    while (!text.empty()) {
        const std::size_t length = characterLength(text);
        const std::string_view piece = length > 0 ? text.substr(0, length) : replacementCharacter;
        // Stopping here, rather than trying a shorter later character, keeps the result a prefix.
        if (result.size() + piece.size() > maxBytes)
            break;
        result.append(piece);
        // A malformed sequence loses one byte per round, so ED A0 80 yields three U+FFFD.
        text.remove_prefix(length > 0 ? length : 1);
    }
    return result;
}

} // namespace corvane::server
