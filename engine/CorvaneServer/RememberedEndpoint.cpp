/*
 * Splits a serial into host and port by hand, so signs, spaces and overlong numbers follow exactly
 * the rules written here.
 */
#include "CorvaneServer/RememberedEndpoint.hpp"

namespace corvane::server {

std::optional<RememberedEndpoint> RememberedEndpoint::fromSerial(std::string_view serial) {
    // "::1:1234" splits into host "::1" and port 1234.
    std::size_t colon = serial.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    std::string_view digits = serial.substr(colon + 1);
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    std::uint32_t port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after each digit keeps port at 655359 or less, so it cannot overflow however
        // many digits follow.
        if (port > 65535)
            return std::nullopt;
    }
    if (port == 0)
        return std::nullopt;
    return RememberedEndpoint{std::string(serial.substr(0, colon)), static_cast<std::uint16_t>(port)};
}

} // namespace corvane::server
