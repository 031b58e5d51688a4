#pragma once

#include "EngineCore/DeviceState.hpp"
#include "EngineCore/Devices/RadioDevice.hpp"
#include "EngineCore/Identifiers.hpp"

namespace corvane::engine {

// A radio the registry does not find on the USB bus by itself (an rtl_tcp remote, an IQ file): the
// registry names it and follows its state through these operations.
class VirtualDevice : public RadioDevice {
public:
    // The identifier the registry lists the radio under; stored as the descriptor's id.
    virtual void assignID(const DeviceID& id) = 0;

    // The state the descriptor reports; does not call the state callback.
    virtual void setState(DeviceState state) = 0;

    // Installs (or, with an empty function, removes) the callback through which the radio reports a
    // state change of its own, only when the state really changed.
    virtual void setOnStateChange(DeviceStateCallback callback) = 0;
};

} // namespace corvane::engine
