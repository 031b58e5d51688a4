#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::server {

// One remote rtl_tcp server as clients attached it. Hosts compare as text: "alpha" and "ALPHA", or a
// name and its address, are different endpoints.
struct RememberedEndpoint {
    std::string host;
    std::uint16_t port = 0;

    // Reads an rtl_tcp radio's serial, host + ":" + port. The last colon splits, so the host may be a bare
    // IPv6 address; the port is decimal (one leading "+" allowed) in 1...65535. None for any other form.
    static std::optional<RememberedEndpoint> fromSerial(std::string_view serial);

    friend bool operator==(const RememberedEndpoint&, const RememberedEndpoint&) = default;
};

} // namespace corvane::server
