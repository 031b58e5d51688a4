#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/ThreadStart.hpp"

namespace corvane::server {

// What a segmented live decode job keeps of each transmission it decodes: a clip its records can
// point at. The job's runner starts the clips with its run and stops them at its end.
class DecodeClips {
public:
    struct Located {
        std::string uri;        // corv://recordings/<job>/<part>
        std::uint32_t over = 0; // the opening within the part, from 1
        friend bool operator==(const Located&, const Located&) = default;
    };

    virtual ~DecodeClips() = default;
    // Starts the recorder on a thread from `startThread`; throws what it throws when none can start.
    virtual void start(const engine::JThreadStart& startThread) = 0;
    // Which part and opening hold the segment starting at capture sample `segmentStart`; none when
    // the clips do not hold it (or no longer exist).
    virtual std::optional<Located> locate(std::uint64_t segmentStart, std::uint64_t preRoll) = 0;
    // Ends the clips with the job's end reason.
    virtual void stop(const std::string& endedBy) = 0;
};

} // namespace corvane::server
