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

std::string_view trimmed(std::string_view piece) {
    bool changed = true;
    while (changed && !piece.empty()) {
        changed = false;
        for (const auto blank : kBlanks) {
            if (piece.starts_with(blank)) {
                piece.remove_prefix(blank.size());
                changed = true;
            }
            if (piece.ends_with(blank)) {
                piece.remove_suffix(blank.size());
                changed = true;
            }
        }
    }
    return piece;
}

} // namespace

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

std::vector<std::string> splitEnvironmentList(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    while (true) {
        const auto cut = text.find(separator);
        const auto piece = trimmed(text.substr(0, cut));
        if (!piece.empty()) {
            pieces.emplace_back(piece);
        }
        if (cut == std::string_view::npos) {
            return pieces;
        }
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
    std::transform(value->begin(), value->end(), value->begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (*value == "file" || *value == "keychain") {
        return value;
    }
    return std::nullopt;
}

} // namespace corvane::server
