/*
 * Parses, builds, writes and hashes JSON trees in which a whole number inside the int64 range has
 * one stored form. Text runs through BoundedReader, which passes nlohmann's parse events on to its
 * tree builder while normalising numbers and counting nesting; numberNode applies the same number
 * rule to values built in code. The static functions work on bare nodes, so children can be read,
 * written or hashed without being wrapped first.
 */
#include "CorvaneClient/Assistant/JSONValue.hpp"

#include <cmath>
#include <functional>

namespace corvane::app {

namespace {

using json = nlohmann::json;

// Builds the tree as nlohmann's own reader does, with numbers in this type's form and the depth
// bounded, in the one pass over the text.
class BoundedReader {
public:
    // The false turns exceptions off, so a syntax error is recorded in dom_ and later seen by
    // failed().
    explicit BoundedReader(json& out) : dom_(out, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    // Going through double rounds integers beyond 2^53: 9007199254740993 is stored as
    // 9007199254740992.
    bool number_integer(json::number_integer_t v) { return number(static_cast<double>(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return number(static_cast<double>(v)); }
    bool number_float(json::number_float_t v, const std::string&) { return number(v); }
    bool string(std::string& v) { return dom_.string(v); }
    bool binary(json::binary_t& v) { return dom_.binary(v); }
    // The depth test runs first, and its false stops the parse before the container is added.
    bool start_object(std::size_t n) { return deeper() && dom_.start_object(n); }
    bool key(std::string& k) { return dom_.key(k); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return deeper() && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception& e) {
        return dom_.parse_error(at, token, e);
    }
    bool failed() const { return tooDeep_ || dom_.is_errored(); }

private:
    // The same test as numberNode's, without a node made for it.
    bool number(double v) {
        // 3.0 becomes the integer 3, 0.5 stays a double and -0.0 becomes plain 0. Both bounds are
        // exclusive, so -2^63 itself stays a double.
        if (std::isfinite(v) && std::trunc(v) == v && v > -0x1p63 && v < 0x1p63) {
            return dom_.number_integer(static_cast<json::number_integer_t>(v));
        }
        return dom_.number_float(v, emptyText_);
    }
    bool deeper() {
        // 64 nested containers pass; opening a 65th sets tooDeep_.
        if (++depth_ > JSONValue::depthLimit) {
            tooDeep_ = true;
            return false;
        }
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    int depth_ = 0;
    bool tooDeep_ = false;
    const std::string emptyText_;
};

// The seed is shifted into each step, so the result depends on the order of the values mixed in.
std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

json numberNode(double value) {
    // The bounds are exact doubles, so nothing out of range reaches the cast.
    if (std::isfinite(value) && std::trunc(value) == value && value > -0x1p63 && value < 0x1p63) {
        return json(static_cast<json::number_integer_t>(value));
    }
    return json(value);
}

JSONValue::JSONValue(double value) : j_(numberNode(value)) {}

JSONValue JSONValue::array(std::vector<JSONValue> elements) {
    JSONValue v;
    v.j_ = json::array();
    for (JSONValue& e : elements) {
        v.j_.push_back(std::move(e.j_));
    }
    return v;
}

JSONValue JSONValue::object(Object members) {
    JSONValue v;
    v.j_ = json::object();
    for (auto& [key, value] : members) {
        v.j_[key] = std::move(value.j_);
    }
    return v;
}

// Copies the node without normalising its numbers, so they must already be in numberNode's form.
JSONValue JSONValue::of(const json& node) {
    JSONValue v;
    v.j_ = node;
    return v;
}

std::optional<JSONValue> JSONValue::parse(std::string_view text) {
    JSONValue v;
    BoundedReader reader(v.j_);
    // The last two flags refuse text after the value and treat comments as errors.
    const bool ok =
        json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true, false);
    if (!ok || reader.failed()) {
        return std::nullopt;
    }
    return v;
}

JSONValue::Kind JSONValue::kindOf(const json& node) {
    switch (node.type()) {
    case json::value_t::boolean:
        return Kind::boolean;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
        return Kind::number;
    case json::value_t::string:
        return Kind::string;
    case json::value_t::array:
        return Kind::array;
    case json::value_t::object:
        return Kind::object;
    // Binary and discarded nodes also count as null.
    default:
        return Kind::null;
    }
}

const json* JSONValue::member(std::string_view key) const {
    if (!j_.is_object()) {
        return nullptr;
    }
    // The pointer leads into this value's own tree and is good only while that member exists.
    const auto it = j_.find(key);
    return it == j_.end() ? nullptr : &*it;
}

std::string JSONValue::write(const json& node, int indent) {
    // With the default strict handler, dump would throw on invalid UTF-8.
    return node.dump(indent, ' ', false, json::error_handler_t::replace);
}

std::size_t JSONValue::hashOf(const json& node) {
    const Kind kind = kindOf(node);
    // The tags: null 0, bool 1, number 2, string 3, array 4, object 5.
    static constexpr std::size_t tags[] = {1, 2, 3, 4, 5, 0};
    // The table is indexed by Kind in declaration order, where null comes last; reordering Kind
    // means reordering the tags.
    std::size_t h = tags[static_cast<int>(kind)];
    switch (kind) {
    case Kind::boolean:
        return mix(h, node.get<bool>() ? 1 : 0);
    case Kind::number: {
        // Reading as double gives equal integer and float nodes the same hash, as equality
        // requires.
        const double d = node.get<double>();
        // Zero of either sign hashes alike.
        return mix(h, d == 0.0 ? 0 : std::hash<double>{}(d));
    }
    case Kind::string:
        return mix(h, std::hash<std::string>{}(node.get_ref<const std::string&>()));
    case Kind::array:
        for (const json& e : node) {
            h = mix(h, hashOf(e));
        }
        return h;
    case Kind::object:
        // Members come in key order, so insertion order does not affect the hash.
        for (const auto& [key, value] : node.items()) {
            h = mix(mix(h, std::hash<std::string>{}(key)), hashOf(value));
        }
        return h;
    case Kind::null:
        break;
    }
    return h;
}

} // namespace corvane::app
