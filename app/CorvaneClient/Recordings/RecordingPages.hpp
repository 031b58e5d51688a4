// A channel's page: its recordings as groups with one chip a part.
#pragma once

#include "CorvaneClient/Recordings/Recordings.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// One part of a recording on its page.
struct RecordingChip {
    std::string uri;
    int64_t part = 0;
    std::optional<RecordingTime> startedAt;
    double seconds = 0;
    friend bool operator==(const RecordingChip&, const RecordingChip&) = default;
};

// One recording on its channel's page, from its manifest when one was read, else from its summary.
struct RecordingGroup {
    std::string jobID;
    std::string uri;
    std::optional<RecordingTime> startedAt;
    std::optional<RecordingTime> endedAt; // none while the job runs
    int64_t parts = 0;
    double seconds = 0;
    uint64_t bytes = 0;
    bool running = false;
    std::string endedBy;
    std::vector<RecordingChip> chips; // in part-number order
    std::optional<RecordingManifest> manifest;

    RecordingGroup() = default;
    RecordingGroup(const RecordingSummary& summary, const std::optional<RecordingManifest>& manifest, bool running);
    friend bool operator==(const RecordingGroup&, const RecordingGroup&) = default;
};

// The manifest's parts sorted by number, stable.
std::vector<const RecordingPart*> partsInOrder(const RecordingManifest& manifest);

} // namespace corvane::app
