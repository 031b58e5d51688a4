#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "EngineCore/DeviceDescriptor.hpp"
#include "EngineCore/Identifiers.hpp"

namespace corvane::engine {

// One change of the registry's list of radios.
struct DeviceEvent {
    enum class Kind : std::uint8_t {
        arrived, // a radio was added (hot-plugged, attached, or a remote that came back)
        removed, // a radio left the list (unplugged or detached)
        changed, // a listed radio's descriptor changed (state, features, index)
    };

    Kind kind = Kind::changed;
    DeviceID id; // the radio concerned, for every kind
    // The new descriptor for arrived and changed; none for removed.
    std::optional<DeviceDescriptor> descriptor;

    static DeviceEvent arrived(DeviceDescriptor descriptor) {
        DeviceID id = descriptor.id;
        return DeviceEvent{Kind::arrived, id, std::move(descriptor)};
    }
    static DeviceEvent removed(const DeviceID& id) { return DeviceEvent{Kind::removed, id, std::nullopt}; }
    static DeviceEvent changed(DeviceDescriptor descriptor) {
        DeviceID id = descriptor.id;
        return DeviceEvent{Kind::changed, id, std::move(descriptor)};
    }

    friend bool operator==(const DeviceEvent&, const DeviceEvent&) = default;
};

} // namespace corvane::engine
