#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::mcp {

// Every JSON value of the protocol keeps its keys in the order written, so a schema's properties
// reach the client in field order.
using Json = nlohmann::ordered_json;

// What a tool argument holds, as the schema names it.
enum class FieldKind {
    Text,   // "string"
    Flag,   // "boolean"
    Count,  // "integer"
    Uint32, // "integer" from 0 to 4294967295
    Number, // "number"
    Words,  // null or an array of strings
};

// One argument of a tool: its key, what it holds, its help, and whether it may be left out.
struct Field {
    std::string key;
    FieldKind kind = FieldKind::Text;
    std::string help;
    bool optional = true;
};

// The argument record of one tool, in field order.
using Fields = std::vector<Field>;

// {"type":"object","properties":…,"required":…,"additionalProperties":false}, properties in field
// order; "required" is left out when every field may be left out.
Json deriveSchema(const Fields& fields);

// The one-sentence reason the arguments do not fit the record; none when they fit. A missing or
// null arguments value counts as an empty object.
std::optional<std::string> checkArguments(const Fields& fields, const Json& arguments);

} // namespace corvane::tools::mcp
