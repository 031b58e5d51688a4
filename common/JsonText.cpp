#include "common/JsonText.hpp"

namespace corvane::common {

std::string escapeHTML(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else if (c == '\xe2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
            out += text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
            // Two of the three matched bytes are skipped here and the loop's ++i passes the third.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string jsonErrorText(const std::string& what) {
    if (!what.empty() && what.front() == '[') {
        if (const auto end = what.find("] "); end != std::string::npos) {
            return what.substr(end + 2);
        }
    }
    return what;
}

} // namespace corvane::common
