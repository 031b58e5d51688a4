#pragma once

#include <cstdint>

namespace corvane::engine {

enum class DeviceState : std::uint8_t {
    available,    // present, and no capture holds it
    inUse,        // a capture of this daemon holds it
    disconnected, // gone (unplugged, unreachable) but still listed
};

} // namespace corvane::engine
