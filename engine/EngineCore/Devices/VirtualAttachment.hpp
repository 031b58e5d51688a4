#pragma once

#include "EngineCore/DeviceDescriptor.hpp"

namespace corvane::engine {

// The answer to attaching a virtual radio.
struct VirtualAttachment {
    DeviceDescriptor descriptor; // the radio as listed
    // The registry already held a virtual radio for the same endpoint and returned that one.
    bool alreadyHosted = false;

    friend bool operator==(const VirtualAttachment&, const VirtualAttachment&) = default;
};

} // namespace corvane::engine
