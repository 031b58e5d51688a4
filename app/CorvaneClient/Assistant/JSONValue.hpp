#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

// A JSON document of unknown shape: the assistant's tool arguments and results, and the view tools'
// answers. Every number is a double; one that is whole and inside the int64 range is kept as an
// integer so it writes without a fraction. Object keys are sorted and "/" is written as it is.
class JSONValue {
public:
    enum class Kind { boolean, number, string, array, object, null };
    using Object = std::map<std::string, JSONValue, std::less<>>;

    // Deeper text is refused as not JSON: the writer and the tree's destructor recurse.
    static constexpr int depthLimit = 64;

    JSONValue() = default;
    JSONValue(std::nullptr_t) {}
    JSONValue(bool value) : j_(value) {}
    JSONValue(double value);
    JSONValue(int value) : JSONValue(static_cast<double>(value)) {}
    JSONValue(int64_t value) : JSONValue(static_cast<double>(value)) {}
    JSONValue(uint64_t value) : JSONValue(static_cast<double>(value)) {}
    JSONValue(std::string value) : j_(std::move(value)) {}
    JSONValue(std::string_view value) : j_(std::string(value)) {}
    JSONValue(const char* value) : j_(std::string(value)) {}
    static JSONValue array(std::vector<JSONValue> elements);
    static JSONValue object(Object members);

    // One JSON value (white space around it allowed); none for anything else, also for nesting
    // deeper than depthLimit.
    static std::optional<JSONValue> parse(std::string_view text);

    Kind kind() const { return kindOf(j_); }
    static Kind kindOf(const nlohmann::json& node);
    bool isScalar() const { return kind() != Kind::array && kind() != Kind::object; }

    // The payloads; each asks for the matching kind.
    bool boolean() const { return j_.get<bool>(); }
    double number() const { return j_.get<double>(); }
    const std::string& string() const { return j_.get_ref<const std::string&>(); }
    // An array's elements or an object's members, read in place.
    const nlohmann::json& node() const { return j_; }
    // The member of that name in an object; none when absent or not an object.
    const nlohmann::json* member(std::string_view key) const;

    // Compact or indented by two; invalid UTF-8 in texts becomes U+FFFD.
    std::string compact() const { return write(j_, -1); }
    std::string pretty() const { return write(j_, 2); }
    static std::string write(const nlohmann::json& node, int indent);

    friend bool operator==(const JSONValue& a, const JSONValue& b) { return a.j_ == b.j_; }
    std::size_t hash() const { return hashOf(j_); }
    static std::size_t hashOf(const nlohmann::json& node);

    // Wraps a node already in this type's form (a child of another value).
    static JSONValue of(const nlohmann::json& node);

private:
    nlohmann::json j_;
};

// Whole numbers of the int64 range are held as integers, the rest as doubles; the comparison is made
// in doubles before any cast.
nlohmann::json numberNode(double value);

} // namespace corvane::app

template <> struct std::hash<corvane::app::JSONValue> {
    std::size_t operator()(const corvane::app::JSONValue& v) const noexcept { return v.hash(); }
};
