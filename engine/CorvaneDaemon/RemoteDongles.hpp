#pragma once

#include <vector>

#include <spdlog/logger.h>

#include "CorvaneDaemon/RTLTCPEndpoints.hpp"
#include "CorvaneServer/RememberedEndpoint.hpp"
#include "EngineCore/Devices/VirtualDeviceOrigin.hpp"

namespace corvane::engine {
class DefaultDeviceRegistry;
}

namespace corvane::daemon {

// An rtl_tcp server to attach at start, and on whose behalf.
struct RemoteDongle {
    RTLTCPEndpoint endpoint;
    engine::VirtualDeviceOrigin origin = engine::VirtualDeviceOrigin::operatorFlag;

    friend bool operator==(const RemoteDongle&, const RemoteDongle&) = default;
};

// The configured endpoints (operatorFlag), then the remembered ones (client). Entries whose
// "host:port" text was seen before are dropped, so a configured server hides the same remembered one.
std::vector<RemoteDongle> remoteDongles(const std::vector<RTLTCPEndpoint>& configured,
                                        const std::vector<server::RememberedEndpoint>& remembered);

// Opens and attaches one server. A server that does not answer is hosted disconnected; nothing here
// throws, every outcome is logged on `log`.
void attachRemoteDongle(engine::DefaultDeviceRegistry& registry, const RemoteDongle& dongle,
                        spdlog::logger& log);

} // namespace corvane::daemon
