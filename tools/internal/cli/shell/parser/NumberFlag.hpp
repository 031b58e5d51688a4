#pragma once

#include "internal/cli/shell/parser/Command.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <charconv>
#include <string>
#include <type_traits>

namespace corvane::tools::cli {

// A flag whose text must read as a number of T; the value is written to target as it is checked.
// The usage says the default itself.
template <class T>
Flag numberFlag(const std::string& name, T* target, const char* type, const std::string& usage) {
    Flag f;
    f.name = name;
    f.valueType = type;
    f.usage = usage;
    f.check = [name, target](const std::string& value) -> MaybeError {
        T v{};
        const auto r = std::from_chars(value.data(), value.data() + value.size(), v);
        if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size()) {
            return Error::text("invalid argument " + Quote(value) + " for \"--" + name + "\" flag: give a " +
                               (std::is_floating_point_v<T> ? "number" : "whole number"));
        }
        *target = v;
        return std::nullopt;
    };
    return f;
}

// The flag with the default its help shows.
inline Flag withDefault(Flag f, const std::string& def) {
    f.defValue = def;
    return f;
}

} // namespace corvane::tools::cli
