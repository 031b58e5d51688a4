// Kept recordings as the live models and the library see them. Uses Link/ and Text/.
#pragma once

#include "CorvaneClient/Link/MirrorState.hpp"

#include <corvane/v1/jobs.pb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// One part of a kept recording, as far as the live models need it.
struct RecordingPart {
    uint64_t startSample = 0; // capture sample index of the first sample
    uint64_t endSample = 0;   // and of the last
    std::optional<std::string> captureID;
    int64_t part = 0; // its number in the recording's manifest
    friend bool operator==(const RecordingPart&, const RecordingPart&) = default;
};

struct Recordings {
    // The running record jobs that ride on a capture, in mirror order: one recording a channel of it,
    // or one without a channel whose frequency a job-owned channel of the capture holds.
    static std::vector<corvane::v1::Job> jobs(const std::string& ridingCaptureID, const MirrorState& mirror);
    // A running record job without a channel of its own at the frequency (within 1 Hz) and mode (either
    // unspecified matches).
    static bool recordJobMatches(const corvane::v1::Job& job, uint64_t frequencyHz,
                                 corvane::v1::DemodMode mode);
};

} // namespace corvane::app
