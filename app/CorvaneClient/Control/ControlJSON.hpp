#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

// The automation channel's one error: a record that cannot be written or read, named by its key.
class ControlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace ControlJSON {

// Nesting deeper than this is refused as not JSON: the writer and the checks recurse.
inline constexpr int depthLimit = 64;

// One JSON document with exact integers; the reader's own description of the first fault otherwise.
struct Parsed {
    std::optional<nlohmann::json> value;
    std::string error;
};
Parsed parse(std::string_view bytes);

// Compact (indent -1) or indented; keys sorted, "/" as itself. Throws ControlError for a number that
// is not finite or a text that is not UTF-8, which JSON cannot carry.
std::string write(const nlohmann::json& value, int indent = -1);

} // namespace ControlJSON

// Reads the members of one object by key. A missing key and a null read as absent; a value of
// another type throws ControlError naming the object and the key.
class ControlFields {
public:
    ControlFields(const nlohmann::json& value, std::string name);

    std::optional<std::string> text(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<int64_t> signedInteger(std::string_view key) const;
    std::optional<uint64_t> unsignedInteger(std::string_view key, uint64_t max = UINT64_MAX) const;
    std::optional<std::vector<std::string>> texts(std::string_view key) const;
    // The member itself when it is an object (or, for arrays, the array).
    const nlohmann::json* object(std::string_view key) const;
    const nlohmann::json* array(std::string_view key) const;
    const nlohmann::json* member(std::string_view key) const;

    // The value, or "<name> lacks \"<key>\"".
    template <class T> T required(std::optional<T> value, std::string_view key) const {
        if (!value) {
            missing(key);
        }
        return std::move(*value);
    }
    const nlohmann::json& required(const nlohmann::json* value, std::string_view key) const {
        if (value == nullptr) {
            missing(key);
        }
        return *value;
    }
    const std::string& name() const { return name_; }

private:
    [[noreturn]] void wrongType(std::string_view key, std::string_view expected) const;
    [[noreturn]] void missing(std::string_view key) const;

    const nlohmann::json& value_;
    std::string name_;
};

// Optional values written as JSON null when absent.
template <class T> nlohmann::json orNull(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

} // namespace corvane::app
