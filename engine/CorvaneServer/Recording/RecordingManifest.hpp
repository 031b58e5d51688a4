#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneServer/Recording/StoredAnchor.hpp"

namespace corvane::server {

struct RecordingDevice {
    std::string driver;
    std::string model;
    std::string serial;
    friend bool operator==(const RecordingDevice&, const RecordingDevice&) = default;
};

struct RecordingGain {
    std::string element;
    double valueDb = 0;
    friend bool operator==(const RecordingGain&, const RecordingGain&) = default;
};

struct RecordingGateInfo {
    std::string kind;
    std::uint32_t preRollMs = 0;
    std::uint32_t hangMs = 0;
    friend bool operator==(const RecordingGateInfo&, const RecordingGateInfo&) = default;
};

// The client that started the recording's job.
struct RecordingClient {
    std::string clientID;
    std::string kind;
    std::string label;
    friend bool operator==(const RecordingClient&, const RecordingClient&) = default;
};

// A hole in the recording, capture samples [fromSample, toSample).
struct RecordingGap {
    std::uint64_t fromSample = 0;
    std::uint64_t toSample = 0;
    std::string reason; // "samples dropped", "squelch closed", "out of capture"
    friend bool operator==(const RecordingGap&, const RecordingGap&) = default;
};

// Capture samples lost inside a part.
struct RecordingPartGap {
    std::uint64_t sample = 0;
    std::uint64_t samples = 0;
    friend bool operator==(const RecordingPartGap&, const RecordingPartGap&) = default;
};

struct RecordingPart {
    std::int64_t part = 0;
    std::string file; // a name in the recording directory, as the file says (not yet checked)
    std::uint64_t startSample = 0;
    std::uint64_t endSample = 0;
    std::uint64_t samples = 0;
    std::uint64_t bytes = 0;
    std::optional<double> peakDbfs;
    std::optional<double> meanDbfs;
    std::int64_t squelchOpens = 0;
    std::optional<std::int64_t> clippedMs;
    std::optional<std::int64_t> squelchOpenMs;
    std::optional<std::int64_t> writtenMs;
    std::optional<std::vector<RecordingPartGap>> gaps;
    friend bool operator==(const RecordingPart&, const RecordingPart&) = default;
};

// Dropped capture samples inside the parts: how many losses and how many samples.
struct DroppedGaps {
    std::uint64_t count = 0;
    std::uint64_t samples = 0;
    friend bool operator==(const DroppedGaps&, const DroppedGaps&) = default;
};

// recording.json of one recording, as read from disk.
struct RecordingManifest {
    std::string jobID;
    std::string uri;
    std::string kind = "audio";
    std::uint64_t frequencyHz = 0;
    std::string mode;
    std::uint32_t bandwidthHz = 0;
    std::uint64_t sampleRate = 0;
    std::string format;
    std::optional<RecordingDevice> device;
    std::vector<RecordingGain> gains;
    double squelchDbfs = std::numeric_limits<double>::quiet_NaN(); // NaN: no squelch
    std::optional<RecordingGateInfo> gate;
    std::int64_t partMs = 0;
    std::int64_t startedAtNs = 0;
    std::int64_t endedAtNs = 0;
    std::string endedBy;
    RecordingClient createdBy;
    std::vector<StoredAnchor> anchors;
    std::vector<RecordingPart> parts;
    std::vector<RecordingGap> coverageGaps;
    std::uint64_t bytes = 0;
    std::optional<bool> keep;

    // Decodes recording.json. Only "job_id" is required at the top level; a member of the wrong type
    // or a nested record missing a required key throws engine::DecodingError. Unknown keys are ignored.
    static RecordingManifest decode(std::string_view json);

    // Sum of the parts' samples / sampleRate in ms, the fraction cut off; 0 without a rate.
    std::int64_t durationMs() const noexcept;
    DroppedGaps droppedGaps() const noexcept;
    // Dropped samples at the newest anchor rate, rounded half away from zero; 0 without a rate.
    std::int64_t droppedMs() const noexcept;
    // The fourteen facts the Resources service lists a recording with.
    std::map<std::string, std::string> resourceMetadata() const;
    // The first listed part numbered `part`, or null.
    const RecordingPart* findPart(std::int64_t part) const noexcept;

    // Member by member; two missing squelch levels (NaN) are equal.
    friend bool operator==(const RecordingManifest& a, const RecordingManifest& b) noexcept;
};

} // namespace corvane::server
