#pragma once

#include <cstddef>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <variant>
#include <vector>

namespace corvane::engine {

// Any JSON value; numbers are held as double, objects as a map so that equality
// ignores key order.
class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue>;
    using Storage = std::variant<std::monostate, bool, double, std::string, Array, Object>;

    // Deepest nesting of arrays and objects accepted when reading or writing.
    static constexpr int maxDepth = 64;

    JSONValue() = default;
    JSONValue(std::nullptr_t) {}
    JSONValue(bool value) : storage_(value) {}
    JSONValue(double value) : storage_(value) {}
    JSONValue(int value) : storage_(static_cast<double>(value)) {}
    JSONValue(const char* value) : storage_(std::string(value)) {}
    JSONValue(std::string value) : storage_(std::move(value)) {}
    JSONValue(Array value) : storage_(std::move(value)) {}
    JSONValue(Object value) : storage_(std::move(value)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }
    const bool* boolValue() const { return std::get_if<bool>(&storage_); }
    const double* numberValue() const { return std::get_if<double>(&storage_); }
    const std::string* stringValue() const { return std::get_if<std::string>(&storage_); }
    const Array* arrayValue() const { return std::get_if<Array>(&storage_); }
    const Object* objectValue() const { return std::get_if<Object>(&storage_); }
    const Storage& storage() const { return storage_; }

    bool operator==(const JSONValue& other) const { return storage_ == other.storage_; }

    // Converts a parsed document value; throws std::invalid_argument("unsupported
    // JSON value") for binary values and std::length_error past maxDepth.
    static JSONValue fromJSON(const nlohmann::json& json, int depth = 0);
    // Whole numbers below 9e15 become JSON integers; throws std::domain_error on
    // a non-finite number.
    nlohmann::json toJSON(int depth = 0) const;

private:
    Storage storage_;
};

} // namespace corvane::engine

template <> struct std::hash<corvane::engine::JSONValue> {
    std::size_t operator()(const corvane::engine::JSONValue& value) const noexcept;
};
