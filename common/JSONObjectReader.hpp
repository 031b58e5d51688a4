// Exact-typed reading of JSON objects and whole files, shared by the daemon's recording store and the
// app's recording library. Uses nlohmann::json only.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane {

// What a reader of recording files throws when a document or member is not what it must be.
class JSONReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a member holding null reads: as a value of the wrong type, or as if the key were absent.
enum class JSONNulls { wrongType, absent };

// Reads the members of one JSON object with exact type checks: an integer member takes only exact
// integers in range (nlohmann keeps integers beyond 64 bits as floats, which unsigned members refuse),
// and a member of the wrong type fails. Every accessor answers nothing for an absent key and throws
// Error for a wrong one, naming the object and the key.
template <class Error> class BasicJSONObjectReader {
public:
    // `name` labels the object in errors ("part", "anchor"); throws when `value` is not an object.
    BasicJSONObjectReader(const nlohmann::json& value, std::string name, JSONNulls nulls = JSONNulls::wrongType)
        : value_(&value), name_(std::move(name)), nulls_(nulls) {
        if (!value.is_object())
            throw Error(name_ + " is not a JSON object");
    }

    const std::string& name() const { return name_; }

    std::optional<std::string> text(std::string_view key) const {
        const auto* value = member(key);
        if (value == nullptr)
            return std::nullopt;
        if (!value->is_string())
            wrongType(key, "a string");
        return value->template get<std::string>();
    }

    std::optional<std::uint64_t> unsignedInteger(std::string_view key,
                                                 std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) const {
        const auto* value = member(key);
        if (value == nullptr)
            return std::nullopt;
        // The parser keeps every non-negative integer as unsigned; negatives and fractions fail here.
        if (!value->is_number_unsigned() || value->template get<std::uint64_t>() > max)
            wrongType(key, "an unsigned integer in range");
        return value->template get<std::uint64_t>();
    }

    std::optional<std::int64_t> signedInteger(std::string_view key) const {
        const auto* value = member(key);
        if (value == nullptr)
            return std::nullopt;
        if (value->is_number_unsigned()) {
            if (value->template get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                wrongType(key, "a signed 64-bit integer");
            return static_cast<std::int64_t>(value->template get<std::uint64_t>());
        }
        if (!value->is_number_integer())
            wrongType(key, "an integer");
        return value->template get<std::int64_t>();
    }

    std::optional<double> number(std::string_view key) const {
        const auto* value = member(key);
        if (value == nullptr)
            return std::nullopt;
        if (!value->is_number())
            wrongType(key, "a number");
        return value->template get<double>();
    }

    std::optional<bool> boolean(std::string_view key) const {
        const auto* value = member(key);
        if (value == nullptr)
            return std::nullopt;
        if (!value->is_boolean())
            wrongType(key, "a boolean");
        return value->template get<bool>();
    }

    std::optional<std::map<std::string, std::string>> textMap(std::string_view key) const {
        const auto* value = member(key);
        if (value == nullptr)
            return std::nullopt;
        if (!value->is_object())
            wrongType(key, "an object of strings");
        std::map<std::string, std::string> out;
        for (const auto& [name, item] : value->items()) {
            if (!item.is_string())
                wrongType(key, "an object of strings");
            out.emplace(name, item.template get<std::string>());
        }
        return out;
    }

    std::optional<BasicJSONObjectReader> object(std::string_view key) const {
        const auto* value = member(key);
        if (value == nullptr)
            return std::nullopt;
        if (!value->is_object())
            wrongType(key, "an object");
        return BasicJSONObjectReader(*value, std::string(key), nulls_);
    }

    // Every element of an array of objects.
    std::optional<std::vector<BasicJSONObjectReader>> objects(std::string_view key) const {
        const auto* value = member(key);
        if (value == nullptr)
            return std::nullopt;
        if (!value->is_array())
            wrongType(key, "an array");
        std::vector<BasicJSONObjectReader> out;
        out.reserve(value->size());
        for (const auto& item : *value)
            out.emplace_back(item, std::string(key) + " entry", nulls_);
        return out;
    }

    // The value, or Error "<name> lacks \"<key>\"".
    template <typename T> T required(std::optional<T> value, std::string_view key) const {
        if (!value)
            missing(key);
        return std::move(*value);
    }

private:
    const nlohmann::json* member(std::string_view key) const {
        auto found = value_->find(key);
        if (found == value_->end() || (nulls_ == JSONNulls::absent && found->is_null()))
            return nullptr;
        return &*found;
    }
    [[noreturn]] void wrongType(std::string_view key, std::string_view expected) const {
        throw Error(name_ + " \"" + std::string(key) + "\" is not " + std::string(expected));
    }
    [[noreturn]] void missing(std::string_view key) const {
        throw Error(name_ + " lacks \"" + std::string(key) + "\"");
    }

    const nlohmann::json* value_;
    std::string name_;
    JSONNulls nulls_;
};

using JSONObjectReader = BasicJSONObjectReader<JSONReadError>;

// The whole of a regular file. Opened without blocking, so a FIFO or device in the file's place fails at
// once instead of hanging the reader; std::system_error naming the path otherwise.
std::string readRegularFile(const std::string& path);

// Parses a whole document; Error with the parser's message when it is not JSON.
template <class Error = JSONReadError> nlohmann::json parseJSONDocument(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        throw Error(error.what());
    }
}

} // namespace corvane
