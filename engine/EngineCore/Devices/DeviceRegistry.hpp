#pragma once

#include <memory>
#include <string>
#include <vector>

#include "EngineCore/DeviceDescriptor.hpp"
#include "EngineCore/Devices/DeviceEventHub.hpp"
#include "EngineCore/Devices/RadioDevice.hpp"
#include "EngineCore/Devices/VirtualAttachment.hpp"
#include "EngineCore/Devices/VirtualDeviceOrigin.hpp"
#include "EngineCore/Identifiers.hpp"

namespace corvane::engine {

// The daemon's list of radios, as the rest of the daemon reaches it (DefaultDeviceRegistry is the one
// implementation). Calls block their caller while the registry works.
class DeviceRegistry {
public:
    virtual ~DeviceRegistry() = default;

    // The descriptors of all listed radios, sorted by their identifier text.
    virtual std::vector<DeviceDescriptor> devices() = 0;

    // The radio listed under id, or null.
    virtual std::shared_ptr<RadioDevice> device(const DeviceID& id) = 0;

    // A new subscription that receives every event published after the call.
    virtual DeviceEventSubscription events() = 0;

    // Plays the IQ file at path as a radio (looping at its end when loop is true); its descriptor.
    virtual DeviceDescriptor attachFileDevice(const std::string& path, bool loop) = 0;

    // Lists a radio built elsewhere (an rtl_tcp remote).
    virtual VirtualAttachment
    attachVirtualDevice(std::shared_ptr<RadioDevice> device,
                        VirtualDeviceOrigin origin = VirtualDeviceOrigin::client) = 0;

    // Closes a virtual radio and unlists it; DEVICE_NOT_FOUND "no such device" for an unknown or
    // non-virtual identifier.
    virtual void detachVirtualDevice(const DeviceID& id) = 0;
};

} // namespace corvane::engine
