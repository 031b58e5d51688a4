/*
 * Reads the daemon's settings from environment variables and cleans up text by cutting it into
 * lists and stripping its ends. The readers share one lookup that treats empty as unset, and the
 * list readers hand its value to the splitter, which trims each piece. Trimming returns views into
 * the caller's text, which must outlive them, while the splitter copies its pieces into strings.
 */
#include "CorvaneServer/DaemonEnvironment.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

namespace corvane::server {

namespace {

// Tab and the UTF-8 forms of the Unicode space separators (category Zs).
constexpr std::array<std::string_view, 18> kBlanks = {
    "\t",     " ",      "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
    "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000",
};

// Line ends, as text from a client or a pasted key may carry them.
constexpr std::array<std::string_view, 7> kLineBreaks = {"\n",     "\r",     "\v",    "\f",
                                                         "\u0085", "\u2028", "\u2029"};

template <std::size_t N>
std::string_view trimmedOf(std::string_view piece, const std::array<std::string_view, N>& more) {
    // Passes repeat until one strips nothing, since a blank may be uncovered after its turn in the
    // table. For " \tx" the first pass tries tab in vain and then drops the space, and the second
    // drops the tab.
    bool changed = true;
    while (changed && !piece.empty()) {
        changed = false;
        auto strip = [&](std::string_view blank) {
            if (piece.starts_with(blank)) {
                piece.remove_prefix(blank.size());
                changed = true;
            }
            // Tests what the prefix step left, so a piece that is one lone blank is removed once,
            // not twice.
            if (piece.ends_with(blank)) {
                piece.remove_suffix(blank.size());
                changed = true;
            }
        };
        for (const auto blank : kBlanks)
            strip(blank);
        for (const auto blank : more)
            strip(blank);
    }
    return piece;
}

} // namespace

std::string_view trimmedBlanks(std::string_view text) {
    return trimmedOf(text, std::array<std::string_view, 0>{});
}

std::string_view trimmedWhitespace(std::string_view text) {
    return trimmedOf(text, kLineBreaks);
}

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    // Copied, because a later change to the environment may invalidate the pointer from getenv.
    return std::string(value);
}

std::vector<std::string> splitEnvironmentList(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    while (true) {
        const auto cut = text.find(separator);
        // Without a further separator cut is npos and substr takes the whole rest. "a, ,b" cut at
        // "," gives "a" and "b".
        const auto piece = trimmedBlanks(text.substr(0, cut));
        if (!piece.empty()) {
            pieces.emplace_back(piece);
        }
        if (cut == std::string_view::npos) {
            return pieces;
        }
        // A trailing separator leaves empty text here; the next round drops that piece and
        // returns.
        text.remove_prefix(cut + 1);
    }
}

std::vector<std::string> decoderPathsFromEnvironment() {
    const auto value = environmentValue("CORVANE_DECODERS");
    return value ? splitEnvironmentList(*value, ':') : std::vector<std::string>{};
}

std::vector<std::string> rtltcpEndpointsFromEnvironment() {
    const auto value = environmentValue("CORVANE_RTLTCP");
    return value ? splitEnvironmentList(*value, ',') : std::vector<std::string>{};
}

std::optional<std::string> corvPathFromEnvironment() {
    return environmentValue("CORVANE_CORV");
}

std::optional<std::string> secretsKindFromEnvironment() {
    auto value = environmentValue("CORVANE_SECRETS");
    if (!value) {
        return std::nullopt;
    }
    // The unsigned char parameter matters: tolower is undefined for a negative char other than
    // EOF. Nothing is trimmed, so "File" is accepted but " file" is not.
    std::transform(value->begin(), value->end(), value->begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (*value == "file" || *value == "keychain") {
        return value;
    }
    return std::nullopt;
}

} // namespace corvane::server
