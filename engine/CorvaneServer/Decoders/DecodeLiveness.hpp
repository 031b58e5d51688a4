#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::server {

// The record counters behind a decode job's RUNNING detail.
struct DecodeLiveness {
    std::uint64_t records = 0; // emitted since the job started, across plug-in restarts
    std::optional<std::chrono::steady_clock::time_point> lastRecord;
    std::uint64_t published = 0; // `records` when the detail was last reported

    // "decoding with aprs: no records yet", or "decoding with aprs: 3 records, last 12 s ago".
    std::string detail(std::string_view decoder, std::chrono::steady_clock::time_point now) const;
};

} // namespace corvane::server
