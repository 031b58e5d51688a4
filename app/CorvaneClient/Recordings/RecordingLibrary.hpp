#pragma once

#include "CorvaneClient/Recordings/Recordings.hpp"

#include <corvane/v1/common.pb.h>
#include <corvane/v1/jobs.pb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// One recording the daemon listed, as the library shows it.
struct RecordingSummary {
    using Time = std::chrono::system_clock::time_point;
    std::string uri;
    std::string jobID; // the recording id
    uint64_t frequencyHz = 0;
    corvane::v1::DemodMode mode = corvane::v1::DEMOD_MODE_UNSPECIFIED;
    uint64_t bandwidthHz = 0;
    std::optional<Time> startedAt;
    std::optional<Time> endedAt;
    int64_t durationMs = 0;
    int64_t parts = 0;
    std::string endedBy;
    uint64_t sizeBytes = 0;
    // A listed RECORDING resource; facts missing or not decimal are left at their empty values.
    static RecordingSummary from(const corvane::v1::Resource& resource);
    friend bool operator==(const RecordingSummary&, const RecordingSummary&) = default;
};

// A recording's manifest as read from disk.
struct RecordingManifest {
    std::string jobID;
    std::vector<RecordingPart> parts;
    friend bool operator==(const RecordingManifest&, const RecordingManifest&) = default;
};

// One transcribed over of a recording part.
struct SpeechLine {
    int64_t part = 0;
    int64_t over = 0;
    std::string text;
    friend bool operator==(const SpeechLine&, const SpeechLine&) = default;
};

// A recording's speech prepared for display from its manifest and speech lines.
struct RecordingSpeech {
    std::vector<SpeechLine> lines;
    friend bool operator==(const RecordingSpeech&, const RecordingSpeech&) = default;
};

// The recordings made on one frequency; its id is the frequency in decimal digits.
struct RecordingChannel {
    uint64_t frequencyHz = 0;
    corvane::v1::DemodMode mode = corvane::v1::DEMOD_MODE_UNSPECIFIED;
    std::vector<RecordingSummary> recordings;
    std::string id() const { return std::to_string(frequencyHz); }
    friend bool operator==(const RecordingChannel&, const RecordingChannel&) = default;
};

// The part being played back and what plays after it.
struct PartPlayback {
    std::optional<std::string> playbackID;
    std::optional<std::string> playingURI;
    std::optional<uint64_t> playingRowStart;
    std::optional<int> playingOver;
    std::vector<std::string> queue;
    // The mirror has shown the playback.
    bool seen = false;
    std::chrono::steady_clock::time_point startedAt{};
    bool reattachAfterPlayback = false;
    friend bool operator==(const PartPlayback&, const PartPlayback&) = default;
};

// The listed recordings grouped by exact frequency, channels and their recordings in listing order.
std::vector<RecordingChannel> plainChannels(const std::vector<RecordingSummary>& recordings);

} // namespace corvane::app
