/*
 * Parses the text form of typed identifiers and carries it to and from JSON, kept out of the
 * templates so that their header needs only the JSON forward declarations.
 */
#include "EngineCore/Identifiers.hpp"

#include <nlohmann/json.hpp>

namespace corvane::engine::detail {

std::optional<ULID> parsePrefixed(std::string_view text, std::string_view prefix) noexcept {
    // Text no longer than the prefix is refused first, so reading the character after the prefix
    // stays in bounds.
    if (text.size() <= prefix.size() || text.substr(0, prefix.size()) != prefix || text[prefix.size()] != '_')
        return std::nullopt;
    return ULID::fromString(text.substr(prefix.size() + 1));
}

ULID prefixedULIDFromJSON(const nlohmann::json& j, std::string_view prefix) {
    // A number or an object fails in the JSON reader itself (type_error).
    const auto& text = j.get_ref<const std::string&>();
    if (auto ulid = parsePrefixed(text, prefix))
        return *ulid;
    throw DecodingError("invalid " + std::string(prefix) + " id " + text);
}

void stringToJSON(nlohmann::json& j, const std::string& text) {
    j = text;
}

} // namespace corvane::engine::detail
