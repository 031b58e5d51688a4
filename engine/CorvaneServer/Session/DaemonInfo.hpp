#pragma once

#include <cstdint>
#include <string>

#include "corvane/v1/control.pb.h"

namespace corvane::server {

// The daemon's identity card, handed out in every snapshot.
struct DaemonInfo {
    std::string version;
    std::int64_t pid = 0;
    std::int64_t startedAtNs = 0; // real wall time of start (WallClock::realNowNs), ns since the epoch
    std::string socketPath;
    std::uint64_t recordingsCapBytes = 0;

    // The same fields, as the wire carries them.
    corvane::v1::DaemonInfo proto() const;

    friend bool operator==(const DaemonInfo&, const DaemonInfo&) = default;
};

} // namespace corvane::server
