/*
 * Independent text helpers: joining with a separator, flushing with an error result, appending
 * Base64, and compacting JSON in one pass without parsing it.
 */
#include "internal/cli/shell/parser/Text.hpp"

#include <cstdint>
#include <ostream>

namespace corvane::tools::cli {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

std::string joinText(const std::vector<std::string>& items, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        out += (i ? sep : "") + items[i];
    }
    return out;
}

MaybeError flushed(std::ostream& out) {
    // Stream failure bits stick, so a write that failed earlier is reported here as well.
    out.flush();
    if (!out) {
        return Error::text("write error on standard output");
    }
    return std::nullopt;
}

// The bytes must not be a view into out, since the resize may move its buffer.
void appendBase64(std::string& out, std::string_view bytes) {
    // Unsigned bytes keep values above 127 from being sign-extended in the shifts below.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    const size_t start = out.size();
    // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.resize(start + (n + 2) / 3 * 4);
    char* o = out.data() + start;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        *o++ = kBase64[v >> 18];
        *o++ = kBase64[(v >> 12) & 63];
        *o++ = kBase64[(v >> 6) & 63];
        *o++ = kBase64[v & 63];
    }
    // One or two bytes are left over. The single byte "A" becomes "QQ==".
    if (i < n) {
        uint32_t v = uint32_t(p[i]) << 16;
        if (i + 1 < n) {
            v |= uint32_t(p[i + 1]) << 8;
        }
        *o++ = kBase64[v >> 18];
        *o++ = kBase64[(v >> 12) & 63];
        *o++ = i + 1 < n ? kBase64[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
}

std::string compactJSON(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            out += c;
            // An escaped quote must not end the string, or the spaces after it would be dropped as
            // if outside.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
            out += c;
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            out += c;
        }
    }
    return out;
}

} // namespace corvane::tools::cli
