#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::tools::same {

struct Location {
    std::string raw;  // PSSCCC
    std::string part; // P, the county subdivision
    std::string fips; // SSCCC
};

struct Message {
    std::string org, event, eventName;
    std::vector<Location> locations;
    std::string purge;  // HHMM
    std::string issued; // JJJHHMM
    std::string callsign;
    std::string header; // as received
    std::int64_t startNs = 0, endNs = 0;

    std::string fipsList() const; // the FIPS codes joined by ","
    std::string rawList() const;  // the raw codes joined by ","
};

// A ZCZC header to its message, dated in the UTC year (previous, current or next) that puts its
// issue time nearest to `nowNs`. The error text when it is not a sound header: a day of 0 or past
// the year's length, an hour over 23 or minutes over 59 in the issue or purge time are refused.
std::variant<Message, std::string> parseHeader(std::string_view header, std::int64_t nowNs);

} // namespace corvane::tools::same
