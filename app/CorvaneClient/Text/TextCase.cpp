/*
 * Maps the case of UTF-8 text one code point at a time; both public functions share one loop and
 * differ only in the utf8proc function they pass.
 */
#include "CorvaneClient/Text/TextCase.hpp"

#include <utf8proc.h>

namespace corvane::app {

namespace {

template <class Map> std::string mapped(std::string_view text, Map map) {
    std::string out;
    // A first guess: a mapped code point may need more or fewer bytes than its source.
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t at = 0;
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    while (at < size) {
        // A lone ASCII byte maps to one ASCII byte: no decoding or encoding needed.
        if (bytes[at] < 0x80) {
            out += static_cast<char>(map(bytes[at]));
            ++at;
            continue;
        }
        utf8proc_int32_t c = 0;
        const auto n = utf8proc_iterate(bytes + at, size - at, &c);
        if (n <= 0) {
            // Stepping over just this byte lets a good code point right after it still be decoded.
            out += text[static_cast<size_t>(at)];
            ++at;
            continue;
        }
        utf8proc_uint8_t buf[4];
        const auto m = utf8proc_encode_char(map(c), buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(m));
        at += n;
    }
    return out;
}

} // namespace

std::string upperCased(std::string_view text) {
    return mapped(text, utf8proc_toupper);
}

std::string lowerCased(std::string_view text) {
    return mapped(text, utf8proc_tolower);
}

} // namespace corvane::app
