#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvane::v1 {
class DecodeRecord;
} // namespace corvane::v1

namespace corvane::tools::ais {

// The fields of one ITU-R M.1371 message that the decoder reports.
struct Message {
    int type = 0;
    std::uint32_t mmsi = 0;
    std::optional<double> lat, lon;
    std::optional<double> sog, cog;
    std::optional<int> heading, navStatus, shipType;
    std::string name, callsign, dest;
    std::string raw; // the frame bytes without the check sequence

    v1::DecodeRecord record() const;
};

// A frame's bytes (as the deframer assembles them) to a message; the error text for a frame
// too short for a header.
std::variant<Message, std::string> parse(std::string_view frame);

} // namespace corvane::tools::ais
