/*
 * Parses JSON under a nesting limit, writes it back strictly, and reads typed members out of an
 * object. Parsing feeds nlohmann's event parser into BoundedTree, which builds the value and keeps
 * the first error, so parse() reports a bad document in its result and does not throw for it.
 * write() and ControlFields throw ControlError instead. The member readers share member() for the
 * lookup, and with it the rule that null means absent.
 */
#include "CorvaneClient/Control/ControlJSON.hpp"

#include "common/JsonText.hpp"

#include <cmath>

namespace corvane::app {

namespace {

using json = nlohmann::json;

// nlohmann's own tree builder with the depth bounded, so a line of brackets fails in one pass.
class BoundedTree {
public:
    // The false turns off the builder's own exceptions, so a fault shows as a false return and a
    // flag. The builder writes into out, which must outlive this object.
    explicit BoundedTree(json& out) : dom_(out, false) {}

    // The parser calls these for each value it meets, and a false return stops it. They only pass
    // the value on; the containers below also count depth.
    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const std::string& s) { return dom_.number_float(v, s); }
    bool string(std::string& v) { return dom_.string(v); }
    // JSON text has no binary values, but the parser's interface requires the method.
    bool binary(json::binary_t& v) { return dom_.binary(v); }
    // The depth is tested first, so a container past the limit never reaches the builder.
    bool start_object(std::size_t n) { return deeper() && dom_.start_object(n); }
    bool key(std::string& k) { return dom_.key(k); }
    bool end_object() {
        // Undoes the count made in deeper(), so that siblings do not add up: "[[],[]]" reaches
        // depth 2, not 3.
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return deeper() && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        // Keeps the first message, and the false return ends the parse.
        if (error_.empty()) {
            error_ = common::jsonErrorText(e.what());
        }
        return false;
    }
    std::string error() const {
        // Asked first because a stop for depth comes from a false return, not from parse_error,
        // and so leaves no message in error_.
        if (tooDeep_) {
            return "nested deeper than " + std::to_string(ControlJSON::depthLimit) + " levels";
        }
        return error_.empty() ? std::string("not JSON") : error_;
    }
    bool failed() const { return tooDeep_ || !error_.empty() || dom_.is_errored(); }

private:
    bool deeper() {
        // The count rises before the test: the 64th nested container is accepted and the 65th
        // refused.
        if (++depth_ > ControlJSON::depthLimit) {
            tooDeep_ = true;
            return false;
        }
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    int depth_ = 0;
    bool tooDeep_ = false;
    std::string error_;
};

// Looks through the whole value because dump() writes NaN and infinity as null without an error,
// which would change the data silently. It recurses once per level of nesting.
bool allFinite(const json& node) {
    switch (node.type()) {
    case json::value_t::number_float:
        return std::isfinite(node.get<double>());
    case json::value_t::array:
    case json::value_t::object:
        for (const auto& child : node) {
            if (!allFinite(child)) {
                return false;
            }
        }
        return true;
    default:
        return true;
    }
}

} // namespace

ControlJSON::Parsed ControlJSON::parse(std::string_view bytes) {
    Parsed out;
    json value;
    BoundedTree tree(value);
    // The last two arguments make the parser refuse text after the document and comments inside
    // it.
    const bool ok =
        json::sax_parse(bytes.begin(), bytes.end(), &tree, json::input_format_t::json, true, false);
    // The partly built value is dropped on failure, so a result holds either a value or an error
    // text.
    if (!ok || tree.failed()) {
        out.error = tree.error();
        return out;
    }
    out.value = std::move(value);
    return out;
}

std::string ControlJSON::write(const json& value, int indent) {
    if (!allFinite(value)) {
        throw ControlError("a number that is not finite cannot be written as JSON");
    }
    try {
        return value.dump(indent, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception& e) {
        throw ControlError(common::jsonErrorText(e.what()));
    }
}

// Keeps a reference to the value, not a copy: the object must outlive this reader and the pointers
// that member, object and array return.
ControlFields::ControlFields(const json& value, std::string name) : value_(value), name_(std::move(name)) {
    if (!value.is_object()) {
        throw ControlError(name_ + " is not a JSON object");
    }
}

// The one place where null and missing become the same, so {"x":null} reads like {} in each typed
// reader.
const json* ControlFields::member(std::string_view key) const {
    const auto it = value_.find(key);
    if (it == value_.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

std::optional<std::string> ControlFields::text(std::string_view key) const {
    const json* v = member(key);
    if (v == nullptr) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        wrongType(key, "a string");
    }
    return v->get<std::string>();
}

std::optional<bool> ControlFields::boolean(std::string_view key) const {
    const json* v = member(key);
    if (v == nullptr) {
        return std::nullopt;
    }
    if (!v->is_boolean()) {
        wrongType(key, "true or false");
    }
    return v->get<bool>();
}

std::optional<double> ControlFields::number(std::string_view key) const {
    const json* v = member(key);
    if (v == nullptr) {
        return std::nullopt;
    }
    // Integers are accepted as well, so 3 reads as 3.0; those beyond 2^53 may be rounded.
    if (!v->is_number()) {
        wrongType(key, "a number");
    }
    return v->get<double>();
}

std::optional<int64_t> ControlFields::signedInteger(std::string_view key) const {
    const json* v = member(key);
    if (v == nullptr) {
        return std::nullopt;
    }
    // The parser stores non-negative integers as unsigned, so ordinary ids take this branch. The
    // range is tested before the cast: 9223372036854775807 passes and 9223372036854775808 is
    // refused.
    if (v->is_number_unsigned()) {
        if (v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
            wrongType(key, "a signed 64-bit integer");
        }
        return static_cast<int64_t>(v->get<uint64_t>());
    }
    // Leaves the negative integers; a number written with a fraction is refused, even 1.0.
    if (!v->is_number_integer()) {
        wrongType(key, "an integer");
    }
    return v->get<int64_t>();
}

std::optional<uint64_t> ControlFields::unsignedInteger(std::string_view key, uint64_t max) const {
    const json* v = member(key);
    if (v == nullptr) {
        return std::nullopt;
    }
    // Integers only (a fraction fails), signed ones as built in memory included, when not negative.
    const bool whole = v->is_number_unsigned() || (v->is_number_integer() && v->get<int64_t>() >= 0);
    // The order matters: the value is converted to unsigned only once it is known to be a whole
    // number that is not negative, so -1 is refused and not wrapped to a huge value.
    if (!whole || v->get<uint64_t>() > max) {
        wrongType(key, "a whole number from 0 to " + std::to_string(max));
    }
    return v->get<uint64_t>();
}

std::optional<std::vector<std::string>> ControlFields::texts(std::string_view key) const {
    const json* v = member(key);
    if (v == nullptr) {
        return std::nullopt;
    }
    if (!v->is_array()) {
        wrongType(key, "an array of strings");
    }
    std::vector<std::string> out;
    out.reserve(v->size());
    // One item of another type refuses the whole array. An empty array gives an empty list, which
    // differs from an absent key.
    for (const json& item : *v) {
        if (!item.is_string()) {
            wrongType(key, "an array of strings");
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

const json* ControlFields::object(std::string_view key) const {
    const json* v = member(key);
    // An absent member passes through as a null pointer; callers that need it go through
    // required().
    if (v != nullptr && !v->is_object()) {
        wrongType(key, "an object");
    }
    return v;
}

const json* ControlFields::array(std::string_view key) const {
    const json* v = member(key);
    if (v != nullptr && !v->is_array()) {
        wrongType(key, "an array");
    }
    return v;
}

// For the name "the command" and the key "id" the text reads: the command "id" is not an integer.
void ControlFields::wrongType(std::string_view key, std::string_view expected) const {
    throw ControlError(name_ + " \"" + std::string(key) + "\" is not " + std::string(expected));
}

// Does not return, which is why required() can dereference the value right after its check.
void ControlFields::missing(std::string_view key) const {
    throw ControlError(name_ + " lacks \"" + std::string(key) + "\"");
}

} // namespace corvane::app
