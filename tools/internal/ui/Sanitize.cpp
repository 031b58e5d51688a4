#include "internal/ui/Sanitize.hpp"

#include <utf8proc.h>

namespace corvane::tools::ui {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool safeASCII(unsigned char c) {
    return (c >= 0x20 && c < 0x7F) || c == '\t';
}

struct Step {
    size_t length; // bytes of the code point at the front (1 for an invalid byte)
    bool kept;
};

// The code point at the front of s: a C1 control is replaced whole, an invalid byte on its own.
Step step(std::string_view s) {
    const auto c = static_cast<unsigned char>(s.front());
    if (c < 0x80) {
        return {1, safeASCII(c)};
    }
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                    static_cast<utf8proc_ssize_t>(s.size()), &cp);
    if (n <= 0) {
        return {1, false};
    }
    return {static_cast<size_t>(n), cp > 0x9F};
}

} // namespace

bool needsSanitize(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (safeASCII(c)) {
            ++i;
            continue;
        }
        const Step s = step(text.substr(i));
        if (!s.kept) {
            return true;
        }
        i += s.length;
    }
    return false;
}

void appendSanitized(std::string& out, std::string_view text) {
    size_t i = 0;
    size_t run = 0; // start of the pending run of kept bytes
    while (i < text.size()) {
        if (safeASCII(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        const Step s = step(text.substr(i));
        if (s.kept) {
            i += s.length;
            continue;
        }
        out.append(text.substr(run, i - run));
        out.append(kReplacement);
        i += s.length;
        run = i;
    }
    out.append(text.substr(run));
}

std::string sanitize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendSanitized(out, text);
    return out;
}

} // namespace corvane::tools::ui
