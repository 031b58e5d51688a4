/*
 * Turns the key-to-identifier map into JSON text and back. Both directions report malformed data
 * as EngineError, so callers need not know the JSON library's exceptions. Decoding is all or
 * nothing: the map is returned once the whole "ids" object has been read, and other top-level
 * members are ignored.
 */
#include "EngineCore/Devices/DeviceIDMap.hpp"

#include <nlohmann/json.hpp>

#include "EngineCore/EngineError.hpp"

namespace corvane::engine {

std::string DeviceIDMap::encode() const {
    nlohmann::json members = nlohmann::json::object();
    for (const auto& [key, id] : ids)
        members[key] = id.string();
    // dump() checks the encoding of the strings and throws on a key that is not UTF-8; building
    // the object above does not.
    try {
        return nlohmann::json{{"ids", std::move(members)}}.dump(2) + "\n";
    } catch (const nlohmann::json::exception&) {
        throw EngineError::invalidArgument("device-ID map key is not valid UTF-8");
    }
}

DeviceIDMap DeviceIDMap::decode(std::string_view text) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error&) {
        throw EngineError::invalidArgument("device-ID map is not valid JSON");
    } catch (const nlohmann::json::out_of_range&) {
        // The parser's own limit: a number past a double's range.
        throw EngineError::invalidArgument("device-ID map holds a number too large to read");
    }
    if (!document.is_object())
        throw EngineError::invalidArgument("device-ID map is not a JSON object");
    auto members = document.find("ids");
    if (members == document.end() || !members->is_object())
        throw EngineError::invalidArgument("device-ID map has no \"ids\" object");
    DeviceIDMap map;
    for (const auto& [key, value] : members->items()) {
        std::optional<DeviceID> id;
        // A value such as 5 or null leaves id empty and so ends in the same error as a malformed
        // text.
        if (value.is_string())
            id = DeviceID::fromString(value.get_ref<const std::string&>());
        if (!id)
            throw EngineError::invalidArgument("device-ID map entry " + key + " is not a dev_ identifier",
                                               key);
        map.ids.emplace(key, *id);
    }
    return map;
}

} // namespace corvane::engine
