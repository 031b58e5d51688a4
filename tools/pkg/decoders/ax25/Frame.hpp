#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::tools::ax25 {

struct Address {
    std::string call; // shifted back, spaces and NULs left out
    int ssid = 0;
    bool repeated = false;

    // "CALL", or "CALL-SSID" when the SSID is not 0.
    std::string text() const;
    friend bool operator==(const Address&, const Address&) = default;
};

struct Frame {
    Address dest;
    Address source;
    std::vector<Address> path;
    std::uint8_t control = 0;
    std::uint8_t pid = 0; // 0 when the frame has none
    std::string info;
    std::string raw;

    // The path addresses, "*" after each repeated one, joined by ",".
    std::string pathString() const;
};

// Splits an AX.25 frame (without check bytes). The error text when it is not one.
std::variant<Frame, std::string> parse(std::string_view frame);

} // namespace corvane::tools::ax25
