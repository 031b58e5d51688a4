/*
 * Converts between nlohmann::json trees and JSONValue, and hashes JSONValue in step with its ==.
 * fromJSON and toJSON recurse with depth + 1 for each child and test the limit at a container
 * before touching its children, so neither goes deeper than maxDepth. The hash recurses the same
 * way but has no depth limit of its own.
 */
#include "EngineCore/Devices/JSONValue.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "EngineCore/Hashing.hpp"

namespace corvane::engine {

namespace {

// Just below 2^53 (about 9.007e15), up to which a double holds whole numbers exactly, so the cast
// to int64 in toJSON loses nothing.
constexpr double integerLimit = 9e15;

std::length_error tooDeep() {
    return std::length_error("nesting deeper than " + std::to_string(JSONValue::maxDepth) + " levels");
}

} // namespace

JSONValue JSONValue::fromJSON(const nlohmann::json& json, int depth) {
    switch (json.type()) {
    case nlohmann::json::value_t::null:
        return JSONValue();
    case nlohmann::json::value_t::boolean:
        return JSONValue(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        // Integers take this path too, so one beyond 2^53 is rounded to the nearest double.
        return JSONValue(json.get<double>());
    case nlohmann::json::value_t::string:
        return JSONValue(json.get<std::string>());
    case nlohmann::json::value_t::array: {
        // Counting from 0, 64 nested containers pass and the 65th throws. Scalars are not checked,
        // so they may sit inside the deepest container.
        if (depth >= maxDepth)
            throw tooDeep();
        Array array;
        array.reserve(json.size());
        for (const auto& element : json)
            array.push_back(fromJSON(element, depth + 1));
        return JSONValue(std::move(array));
    }
    case nlohmann::json::value_t::object: {
        if (depth >= maxDepth)
            throw tooDeep();
        Object object;
        for (const auto& [key, element] : json.items())
            object.emplace(key, fromJSON(element, depth + 1));
        return JSONValue(std::move(object));
    }
    default:
        throw std::invalid_argument("unsupported JSON value");
    }
}

nlohmann::json JSONValue::toJSON(int depth) const {
    if (const auto* b = boolValue())
        return *b;
    if (const auto* x = numberValue()) {
        if (!std::isfinite(*x))
            throw std::domain_error("generator holds a number JSON cannot carry");
        // 5.0 is written as 5 and -0.0 as 0, while 5.5 and 9e15 itself stay floating point.
        if (std::fabs(*x) < integerLimit && std::trunc(*x) == *x)
            return static_cast<std::int64_t>(*x);
        return *x;
    }
    if (const auto* s = stringValue())
        return *s;
    if (const auto* array = arrayValue()) {
        if (depth >= maxDepth)
            throw tooDeep();
        auto out = nlohmann::json::array();
        for (const auto& element : *array)
            out.push_back(element.toJSON(depth + 1));
        return out;
    }
    if (const auto* object = objectValue()) {
        if (depth >= maxDepth)
            throw tooDeep();
        auto out = nlohmann::json::object();
        for (const auto& [key, element] : *object)
            out[key] = element.toJSON(depth + 1);
        return out;
    }
    return nullptr;
}

} // namespace corvane::engine

std::size_t
std::hash<corvane::engine::JSONValue>::operator()(const corvane::engine::JSONValue& value) const noexcept {
    const auto mix = [](std::size_t seed, std::size_t value) {
        corvane::engine::hashCombine(seed, value);
        return seed;
    };
    const auto& storage = value.storage();
    // Starting from the variant's index keeps empty values of different types apart: null starts
    // at 0, an empty array at 4, an empty object at 5.
    std::size_t seed = storage.index();
    if (const auto* b = value.boolValue())
        return mix(seed, *b ? 1 : 2);
    // -0.0 == 0.0, so both must hash alike; the test turns either one into +0.0 first.
    if (const auto* x = value.numberValue())
        return mix(seed, std::hash<double>{}(*x == 0.0 ? 0.0 : *x));
    if (const auto* s = value.stringValue())
        return mix(seed, std::hash<std::string>{}(*s));
    if (const auto* array = value.arrayValue()) {
        for (const auto& element : *array)
            seed = mix(seed, (*this)(element));
        return seed;
    }
    if (const auto* object = value.objectValue()) {
        for (const auto& [key, element] : *object)
            seed = mix(mix(seed, std::hash<std::string>{}(key)), (*this)(element));
        return seed;
    }
    return seed;
}
