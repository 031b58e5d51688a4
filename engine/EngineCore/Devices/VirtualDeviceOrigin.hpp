#pragma once

#include <cstdint>

namespace corvane::engine {

// Who attached a virtual radio.
enum class VirtualDeviceOrigin : std::uint8_t {
    operatorFlag, // the daemon itself at start (its rtl_tcp option or CORVANE_RTLTCP)
    client,       // a client over RPC
};

} // namespace corvane::engine
