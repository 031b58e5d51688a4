#pragma once

#include <map>
#include <string>
#include <string_view>

#include "EngineCore/Identifiers.hpp"

namespace corvane::engine {

// Stable key of a radio -> the identifier the registry gave it. Only grows.
struct DeviceIDMap {
    std::map<std::string, DeviceID> ids;

    // The file form: {"ids": {<key>: "dev_<ULID>", ...}}, indented, member names sorted.
    // Throws EngineError INVALID_ARGUMENT when a key is not valid UTF-8.
    std::string encode() const;

    // Throws EngineError INVALID_ARGUMENT naming what is wrong: not JSON, no "ids" object, or a value
    // that is not a device identifier text (one bad value rejects the whole map).
    static DeviceIDMap decode(std::string_view text);

    friend bool operator==(const DeviceIDMap&, const DeviceIDMap&) = default;
};

} // namespace corvane::engine
