#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::server {

// How capture sample indices map to host time from `fromSample` on, as recording manifests and
// record sidecars keep it.
struct StoredAnchor {
    std::int64_t hostTimeNs = 0; // wall time of the capture's sample 0; 0 while unknown
    std::uint64_t sampleRate = 0;
    double driftPpm = 0;
    std::uint64_t fromSample = 0;
    std::optional<std::string> captureID; // none: the file's own capture

    // Host time of capture sample `at` (counted from the capture's sample 0, not from fromSample):
    // hostTimeNs + at / sampleRate x 1e9 x (1 + driftPpm x 1e-6), truncated; hostTimeNs at rate 0.
    // Values read from disk may be extreme: a result that is not finite or leaves the 64-bit range
    // saturates instead of overflowing.
    std::int64_t hostTime(std::uint64_t at) const noexcept;
    friend bool operator==(const StoredAnchor&, const StoredAnchor&) = default;
};

} // namespace corvane::server
