#include "CorvaneServer/Recording/JSONObjectReader.hpp"

#include <fstream>
#include <sstream>

#include "EngineCore/ULID.hpp"

namespace corvane::server {

using engine::DecodingError;

JSONObjectReader::JSONObjectReader(const nlohmann::json& value, std::string name)
    : value_(&value), name_(std::move(name)) {
    if (!value.is_object())
        throw DecodingError(name_ + " is not a JSON object");
}

const nlohmann::json* JSONObjectReader::member(std::string_view key) const {
    auto found = value_->find(key);
    return found == value_->end() ? nullptr : &*found;
}

void JSONObjectReader::wrongType(std::string_view key, std::string_view expected) const {
    throw DecodingError(name_ + " \"" + std::string(key) + "\" is not " + std::string(expected));
}

void JSONObjectReader::missing(std::string_view key) const {
    throw DecodingError(name_ + " lacks \"" + std::string(key) + "\"");
}

std::optional<std::string> JSONObjectReader::text(std::string_view key) const {
    const auto* value = member(key);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "a string");
    return value->get<std::string>();
}

std::optional<std::uint64_t> JSONObjectReader::unsignedInteger(std::string_view key,
                                                               std::uint64_t max) const {
    const auto* value = member(key);
    if (value == nullptr)
        return std::nullopt;
    // The parser keeps every non-negative integer as unsigned; negatives and fractions fail here.
    if (!value->is_number_unsigned() || value->get<std::uint64_t>() > max)
        wrongType(key, "an unsigned integer in range");
    return value->get<std::uint64_t>();
}

std::optional<std::int64_t> JSONObjectReader::signedInteger(std::string_view key) const {
    const auto* value = member(key);
    if (value == nullptr)
        return std::nullopt;
    if (value->is_number_unsigned()) {
        if (value->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            wrongType(key, "a signed 64-bit integer");
        return static_cast<std::int64_t>(value->get<std::uint64_t>());
    }
    if (!value->is_number_integer())
        wrongType(key, "an integer");
    return value->get<std::int64_t>();
}

std::optional<double> JSONObjectReader::number(std::string_view key) const {
    const auto* value = member(key);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_number())
        wrongType(key, "a number");
    return value->get<double>();
}

std::optional<bool> JSONObjectReader::boolean(std::string_view key) const {
    const auto* value = member(key);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_boolean())
        wrongType(key, "a boolean");
    return value->get<bool>();
}

std::optional<std::map<std::string, std::string>> JSONObjectReader::textMap(std::string_view key) const {
    const auto* value = member(key);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_object())
        wrongType(key, "an object of strings");
    std::map<std::string, std::string> out;
    for (const auto& [name, item] : value->items()) {
        if (!item.is_string())
            wrongType(key, "an object of strings");
        out.emplace(name, item.get<std::string>());
    }
    return out;
}

std::optional<JSONObjectReader> JSONObjectReader::object(std::string_view key) const {
    const auto* value = member(key);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_object())
        wrongType(key, "an object");
    return JSONObjectReader(*value, std::string(key));
}

std::optional<std::vector<JSONObjectReader>> JSONObjectReader::objects(std::string_view key) const {
    const auto* value = member(key);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_array())
        wrongType(key, "an array");
    std::vector<JSONObjectReader> out;
    out.reserve(value->size());
    for (const auto& item : *value)
        out.emplace_back(item, std::string(key) + " entry");
    return out;
}

std::optional<std::string> readTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(text).str();
}

nlohmann::json parseJSONDocument(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        throw DecodingError(error.what());
    }
}

} // namespace corvane::server
