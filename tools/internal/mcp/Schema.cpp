/*
 * Describes a tool's arguments to clients as a JSON Schema and checks the arguments of a call
 * against the same field list. deriveSchema and checkArguments both walk the Fields, so a new kind
 * of field needs its case in typeName or deriveSchema and in checkValue, or the two would
 * disagree. A check ends at the first problem and returns it as a sentence that names the key; an
 * empty optional means the arguments fit. Nothing here keeps state between calls.
 */
#include "internal/mcp/Schema.hpp"

#include <cmath>
#include <cstdint>

namespace corvane::tools::mcp {

namespace {

// Signed, so that it compares with an int64_t without conversion; the unsigned comparison in
// checkValue casts it.
constexpr int64_t kUint32Max = 4294967295LL;

// deriveSchema writes the type of a Words field itself, as null or array, and does not come here
// for it.
const char* typeName(FieldKind kind) {
    switch (kind) {
    case FieldKind::Text:
        return "string";
    case FieldKind::Flag:
        return "boolean";
    case FieldKind::Count:
    case FieldKind::Uint32:
        return "integer";
    case FieldKind::Number:
        return "number";
    case FieldKind::Words:
        return "array";
    }
    return "string";
}

// The JSON type words of a value, as a schema would name them.
const char* valueType(const Json& v) {
    if (v.is_null()) {
        return "null";
    }
    if (v.is_boolean()) {
        return "boolean";
    }
    // is_number() holds for integers too, so this test has to come before it: 3 is an "integer",
    // 3.5 a "number".
    if (v.is_number_integer() || v.is_number_unsigned()) {
        return "integer";
    }
    if (v.is_number()) {
        return "number";
    }
    if (v.is_string()) {
        return "string";
    }
    if (v.is_array()) {
        return "array";
    }
    return "object";
}

// A number that holds a whole value (JSON 30.0 is an integer to a schema).
bool wholeNumber(const Json& v) {
    if (v.is_number_integer() || v.is_number_unsigned()) {
        return true;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // floor(infinity) equals infinity, so the finite test is needed as well. 30.0 passes; 30.5
        // has the floor 30 and fails.
        return std::isfinite(d) && std::floor(d) == d;
    }
    return false;
}

// Returns why the value does not fit the field, or nothing when it does. A number given for a Text
// field "word" yields: "word" must be a string, not integer.
std::optional<std::string> checkValue(const Field& f, const Json& v) {
    const std::string key = "\"" + f.key + "\"";
    auto wrongType = [&](const char* want) { return key + " must be " + want + ", not " + valueType(v); };
    switch (f.kind) {
    case FieldKind::Text:
        if (!v.is_string()) {
            return wrongType("a string");
        }
        return std::nullopt;
    case FieldKind::Flag:
        if (!v.is_boolean()) {
            return wrongType("a boolean");
        }
        return std::nullopt;
    case FieldKind::Number:
        if (!v.is_number()) {
            return wrongType("a number");
        }
        return std::nullopt;
    case FieldKind::Count:
        if (!wholeNumber(v)) {
            return wrongType("an integer");
        }
        return std::nullopt;
    case FieldKind::Uint32: {
        if (!wholeNumber(v)) {
            return wrongType("an integer");
        }
        // is_number_integer() is also true for unsigned values, so 18446744073709551615 reads as
        // -1 here. It is out of range either way and gets the same message, which prints the value
        // itself.
        const bool negative = v.is_number_integer() ? v.get<int64_t>() < 0 : v.get<double>() < 0;
        // Unsigned has to be asked first, since is_number_integer() would take those values too.
        // 4294967295 passes and 4294967296 does not; a whole double such as 5.0 is compared as a
        // double.
        const bool above = v.is_number_unsigned()  ? v.get<uint64_t>() > static_cast<uint64_t>(kUint32Max)
                           : v.is_number_integer() ? v.get<int64_t>() > kUint32Max
                                                   : v.get<double>() > static_cast<double>(kUint32Max);
        if (negative || above) {
            return key + " must be between 0 and 4294967295, not " + v.dump();
        }
        return std::nullopt;
    }
    case FieldKind::Words:
        // The derived schema offers null beside the array, so null fits even when the field is
        // required.
        if (v.is_null()) {
            return std::nullopt;
        }
        if (!v.is_array()) {
            return wrongType("an array of strings or null");
        }
        // Items count from 0 and the first wrong one ends the check: ["a", 1] is reported as item
        // 1, an integer.
        for (size_t i = 0; i < v.size(); ++i) {
            if (!v[i].is_string()) {
                return key + " item " + std::to_string(i) + " must be a string, not " + valueType(v[i]);
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

Json deriveSchema(const Fields& fields) {
    Json schema;
    schema["type"] = "object";
    Json props = Json::object();
    Json required = Json::array();
    for (const Field& f : fields) {
        Json p;
        if (f.kind == FieldKind::Words) {
            // The library reads two plain strings in braces as an array, ["null","array"], but a
            // list of key and value pairs, as in the next line, as an object.
            p["type"] = {"null", "array"};
            p["items"] = {{"type", "string"}};
        } else {
            p["type"] = typeName(f.kind);
        }
        if (f.kind == FieldKind::Uint32) {
            p["minimum"] = 0;
            p["maximum"] = kUint32Max;
        }
        p["description"] = f.help;
        props[f.key] = std::move(p);
        if (!f.optional) {
            required.push_back(f.key);
        }
    }
    schema["properties"] = std::move(props);
    if (!required.empty()) {
        schema["required"] = std::move(required);
    }
    // Tells the client beforehand what checkArguments enforces: a key outside the fields is
    // refused.
    schema["additionalProperties"] = false;
    return schema;
}

// Unknown keys and wrong values are reported first, in the order the client wrote them, and
// missing fields only after that, in field order.
std::optional<std::string> checkArguments(const Fields& fields, const Json& arguments) {
    if (arguments.is_null()) {
        // Goes through the whole check again with an empty object, so that required fields are
        // still reported as missing.
        return checkArguments(fields, Json::object());
    }
    if (!arguments.is_object()) {
        return std::string("the arguments must be an object, not ") + valueType(arguments);
    }
    for (const auto& [key, value] : arguments.items()) {
        const Field* field = nullptr;
        for (const Field& f : fields) {
            if (f.key == key) {
                field = &f;
                break;
            }
        }
        if (field == nullptr) {
            return "unexpected property \"" + key + "\"; this tool takes no such argument";
        }
        if (auto why = checkValue(*field, value)) {
            return why;
        }
    }
    for (const Field& f : fields) {
        // Only presence counts here; a value that is present has already passed checkValue.
        if (!f.optional && !arguments.contains(f.key)) {
            return "missing property \"" + f.key + "\", which is required";
        }
    }
    return std::nullopt;
}

} // namespace corvane::tools::mcp
