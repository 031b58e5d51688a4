// Virtual radios (IQ files and rtl_tcp remotes) in DefaultDeviceRegistry. Listing them, their stable
// keys, their reconnection and the registry's last poll step live here.

#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"

#include "EngineCore/EngineError.hpp"

namespace corvane::engine {

DeviceDescriptor DefaultDeviceRegistry::attachFileDevice(const std::string&, bool) {
    throw EngineError::unimplemented("attaching an IQ file as a radio");
}

VirtualAttachment DefaultDeviceRegistry::attachVirtualDevice(std::shared_ptr<RadioDevice>,
                                                             VirtualDeviceOrigin) {
    throw EngineError::unimplemented("attaching a remote radio");
}

void DefaultDeviceRegistry::detachVirtualDevice(const DeviceID& id) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end() || found->second.isUSB())
        throw EngineError::deviceNotFound(id.string());
    throw EngineError::unimplemented("detaching a virtual radio");
}

// Last step of every poll pass, run without the registry's mutex: rtl_tcp remotes whose link dropped
// get a reconnect attempt here.
void DefaultDeviceRegistry::reconnectDisconnectedRemotes() {}

} // namespace corvane::engine
