#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::daemon {

// One rtl_tcp server the daemon attaches at start.
struct RTLTCPEndpoint {
    std::string host; // the brackets of an IPv6 literal removed
    std::uint16_t port = 0;

    // "host:port" as given to the registry and the logs.
    std::string text() const;

    friend bool operator==(const RTLTCPEndpoint&, const RTLTCPEndpoint&) = default;
};

// Each "host:port" text, taken unchanged (no trimming), in order. The port is what follows the last
// ":"; it must be a decimal number from 1 to 65535. The first invalid text throws EngineError
// (INVALID_ARGUMENT, the text as target).
std::vector<RTLTCPEndpoint> parseRTLTCPEndpoints(const std::vector<std::string>& texts);

} // namespace corvane::daemon
