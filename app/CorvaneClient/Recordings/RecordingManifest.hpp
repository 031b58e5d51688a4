// A recording's "recording.json" and its parts as the app reads them back from the daemon's files.
#pragma once


#include <corvane/v1/common.pb.h>

#include <chrono>
#include <limits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

struct Transmission;

// One squelch opening of a part, in capture samples.
struct SquelchInterval {
    uint64_t openSample = 0;
    uint64_t closeSample = 0;
    friend bool operator==(const SquelchInterval&, const SquelchInterval&) = default;
};

// One part of a recording as its manifest lists it. Sample positions are capture samples; captureID,
// squelchIntervals and captureRate are never in the manifest and come from the reader.
struct RecordingPart {
    // Samples lost inside the part, at a capture sample.
    struct Gap {
        uint64_t sample = 0;
        uint64_t samples = 0;
        friend bool operator==(const Gap&, const Gap&) = default;
    };
    int64_t part = 0; // its number in the recording's manifest
    std::string file;
    uint64_t startSample = 0;
    uint64_t endSample = 0;
    uint64_t samples = 0;
    uint64_t bytes = 0;
    std::optional<double> peakDBFS;
    std::optional<double> meanDBFS;
    int64_t squelchOpens = 0;
    std::optional<int64_t> clippedMs;
    std::optional<std::string> captureID;
    std::optional<int64_t> squelchOpenMs;
    std::optional<std::vector<SquelchInterval>> squelchIntervals;
    std::optional<uint64_t> captureRate;
    std::optional<int64_t> writtenMs;
    std::vector<Gap> gaps;

    uint64_t droppedSamples() const;
    // Where each gap falls along the written samples, 0 to 1, in sample order.
    std::vector<double> gapFractions() const;
    friend bool operator==(const RecordingPart&, const RecordingPart&) = default;
};

// A part's sidecar, as far as the app reads it.
struct PartSidecar {
    struct Anchor {
        std::optional<std::string> captureID;
        std::optional<uint64_t> sampleRate;
        friend bool operator==(const Anchor&, const Anchor&) = default;
    };
    struct Recording {
        std::optional<std::vector<SquelchInterval>> squelchOpens;
        friend bool operator==(const Recording&, const Recording&) = default;
    };
    std::optional<Anchor> anchor;
    std::optional<Recording> recording;
    // Null reads as absent; a wrong type throws corvane::JSONReadError.
    static PartSidecar decode(std::string_view bytes);
    friend bool operator==(const PartSidecar&, const PartSidecar&) = default;
};

struct RecordingManifest {
    using Time = std::chrono::system_clock::time_point;
    static constexpr const char* fileName = "recording.json";

    struct Device {
        std::string driver;
        std::string model;
        std::string serial;
        friend bool operator==(const Device&, const Device&) = default;
    };
    struct Gain {
        std::string element;
        double valueDB = 0;
        friend bool operator==(const Gain&, const Gain&) = default;
    };
    struct Gate {
        std::string kind;
        uint32_t preRollMs = 0;
        uint32_t hangMs = 0;
        friend bool operator==(const Gate&, const Gate&) = default;
    };
    struct Client {
        std::string clientID;
        std::string kind;
        std::string label;
        friend bool operator==(const Client&, const Client&) = default;
    };
    // The time base of a capture from fromSample on.
    struct Anchor {
        std::string captureID;
        int64_t hostTimeNs = 0;
        uint64_t sampleRate = 0;
        double driftPpm = 0;
        uint64_t fromSample = 0;
        corvane::v1::CaptureAnchor captureAnchor() const;
        friend bool operator==(const Anchor&, const Anchor&) = default;
    };
    // Capture samples the recording does not cover.
    struct Gap {
        uint64_t fromSample = 0;
        uint64_t toSample = 0;
        std::string reason;
        friend bool operator==(const Gap&, const Gap&) = default;
    };

    std::string jobID;
    std::string uri;
    std::string kind = "audio";
    uint64_t frequencyHz = 0;
    std::string mode;
    uint32_t bandwidthHz = 0;
    uint64_t sampleRate = 0;
    std::string format;
    std::optional<Device> device;
    std::vector<Gain> gains;
    double squelchDBFS = std::numeric_limits<double>::quiet_NaN();
    std::optional<Gate> gate;
    int64_t partMs = 0;
    int64_t startedAtNs = 0;
    int64_t endedAtNs = 0;
    std::string endedBy;
    std::optional<Client> createdBy;
    std::vector<Anchor> anchors;
    std::vector<RecordingPart> parts;
    std::vector<Gap> coverageGaps;
    uint64_t bytes = 0;

    corvane::v1::DemodMode demodMode() const;
    std::optional<Time> startedAt() const;

    // The bytes of a manifest; corvane::JSONReadError naming the first key that fails.
    static RecordingManifest decode(std::string_view bytes);
    // A recording directory or a manifest file, its parts completed from their sidecars where those add
    // something; parts unchanged since `previous` are copied instead of read. Throws std::system_error
    // (naming the path) when the manifest cannot be read, corvane::JSONReadError when it does not decode.
    static RecordingManifest read(const std::string& location, const RecordingManifest* previous = nullptr);
    // The part's file in `directory`, or none when the manifest's name would reach outside it.
    static std::optional<std::string> partPath(const std::string& directory, const RecordingPart& part);

    // The manifest's uri, "/" and the part number.
    std::string uriOf(const RecordingPart& part) const;
    // The wall time of a capture sample by the latest anchor of the capture holding at it.
    std::optional<Time> wallTime(uint64_t sample, const std::string& captureID) const;
    std::optional<Time> startTime(const RecordingPart& part) const;
    std::optional<Time> endTime(const RecordingPart& part) const;
    double seconds(const RecordingPart& part) const;

    // Field by field, except that two NaN squelch levels are equal: a refresh must not look like a change.
    friend bool operator==(const RecordingManifest& a, const RecordingManifest& b);
};

struct RecordingParts {
    // The first part holding the transmission; the record switch's markers let a part start late or end early.
    static std::optional<RecordingPart> match(const Transmission& transmission, const std::vector<RecordingPart>& parts);
    // The part URI of the first manifest that kept the transmission.
    static std::optional<std::string> keptPartURI(const Transmission& transmission,
                                                  const std::vector<RecordingManifest>& manifests);
};

} // namespace corvane::app
