#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::server {

// Reads the members of one JSON object with exact type checks, as the recording files need them: an
// integer member takes only exact integers in range, and a member of the wrong type fails. Every
// accessor answers nothing for an absent key and throws engine::DecodingError for a wrong one.
class JSONObjectReader {
public:
    // `name` labels the object in errors ("part", "anchor"); throws when `value` is not an object.
    JSONObjectReader(const nlohmann::json& value, std::string name);

    std::optional<std::string> text(std::string_view key) const;
    std::optional<std::uint64_t>
    unsignedInteger(std::string_view key,
                    std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) const;
    std::optional<std::int64_t> signedInteger(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::map<std::string, std::string>> textMap(std::string_view key) const;
    std::optional<JSONObjectReader> object(std::string_view key) const;
    // Every element of an array of objects.
    std::optional<std::vector<JSONObjectReader>> objects(std::string_view key) const;

    // The value, or DecodingError "<name> lacks \"<key>\"".
    template <typename T> T required(std::optional<T> value, std::string_view key) const {
        if (!value)
            missing(key);
        return std::move(*value);
    }

private:
    const nlohmann::json* member(std::string_view key) const;
    [[noreturn]] void wrongType(std::string_view key, std::string_view expected) const;
    [[noreturn]] void missing(std::string_view key) const;

    const nlohmann::json* value_;
    std::string name_;
};

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> readTextFile(const std::string& path);

// Parses a whole document; DecodingError with the parser's message when it is not JSON.
nlohmann::json parseJSONDocument(std::string_view text);

} // namespace corvane::server
