#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::server {

// A capture's sample-to-wall-time anchor as a record sidecar keeps it.
struct StoredAnchor {
    std::int64_t hostTimeNs = 0; // wall time of the capture's sample 0; 0 while unknown
    std::uint64_t sampleRate = 0;
    double driftPPM = 0;
    std::uint64_t fromSample = 0;         // the capture sample index from which it applies
    std::optional<std::string> captureID; // none: the sidecar's capture

    // Wall time of capture sample `sampleIndex` (counted from the capture's sample 0). A rate of 0
    // gives hostTimeNs. Values read from disk may be extreme: a result that is not finite or leaves
    // the 64-bit range saturates instead of overflowing.
    std::int64_t hostTime(std::uint64_t sampleIndex) const noexcept;

    friend bool operator==(const StoredAnchor&, const StoredAnchor&) = default;
};

} // namespace corvane::server
