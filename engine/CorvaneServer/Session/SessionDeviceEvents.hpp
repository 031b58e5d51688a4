#pragma once

#include "CorvaneServer/Mapping/ProtoMapping.hpp"
#include "EngineCore/DeviceDescriptor.hpp"
#include "corvane/v1/control.pb.h"

namespace corvane::server {

// Whether another program holds the radio, as its driver reports it.
inline bool heldExternally(const engine::DeviceDescriptor& device) {
    auto found = device.features.find("held_externally");
    return found != device.features.end() && found->second == engine::FeatureValue(true);
}

// The event that tells watchers a radio's descriptor.
inline corvane::v1::Event deviceEvent(const engine::DeviceDescriptor& device) {
    corvane::v1::Event event;
    *event.mutable_device() = ProtoMapping::descriptor(device);
    return event;
}

} // namespace corvane::server
