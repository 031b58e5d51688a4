#pragma once

#include "pkg/corvane/FileNames.hpp"
#include "pkg/corvane/Overs.hpp"
#include "pkg/corvane/WallTime.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::tools {

// The recording files a record job leaves beside its parts, as the tool reads them from disk.
// Absent keys leave zero values (or none for the optional ones); unknown keys are ignored.

struct RecordingDevice {
    std::string Driver, Model, Serial;
};

struct RecordingGain {
    std::string Element;
    double ValueDB = 0;
};

struct RecordingGate {
    std::string Kind;
    uint32_t PreRollMs = 0;
    uint32_t HangMs = 0;
};

struct RecordingCreator {
    std::string ClientID, Kind, Label;
};

struct RecordingAnchor {
    std::string CaptureID;
    int64_t HostTimeNS = 0;
    uint64_t SampleRate = 0; // the capture's rate
    double DriftPPM = 0;
    uint64_t FromSample = 0;
};

// Samples lost at a capture sample index.
struct PartGap {
    uint64_t Sample = 0;
    uint64_t Samples = 0;
};

struct CoverageGap {
    uint64_t FromSample = 0;
    uint64_t ToSample = 0;
    std::string Reason;
};

struct RecordingPart {
    int Part = 0; // from 1
    std::string File;
    uint64_t StartSample = 0; // capture sample indices
    uint64_t EndSample = 0;
    uint64_t Samples = 0; // samples in the file
    uint64_t Bytes = 0;
    std::optional<double> PeakDBFS;
    std::optional<double> MeanDBFS;
    int SquelchOpens = 0;
    std::optional<int64_t> SquelchOpenMs;
    int64_t ClippedMs = 0;
    std::optional<int64_t> WrittenMs;
    std::vector<PartGap> Gaps;

    uint64_t DroppedSamples() const;
};

struct RecordingManifest {
    std::string JobID, URI, Kind;
    uint64_t FrequencyHz = 0;
    std::string Mode;
    uint32_t BandwidthHz = 0;
    uint64_t SampleRate = 0; // the rate of the part files
    std::string Format;
    std::optional<RecordingDevice> Device;
    std::vector<RecordingGain> Gains;
    std::optional<double> SquelchDBFS;
    std::optional<RecordingGate> Gate;
    int64_t PartMs = 0;
    int64_t StartedAtNS = 0;
    int64_t EndedAtNS = 0;
    std::string EndedBy;
    std::optional<RecordingCreator> CreatedBy;
    std::vector<RecordingAnchor> Anchors;
    std::vector<RecordingPart> Parts;
    std::vector<CoverageGap> Gaps;
    uint64_t Bytes = 0;

    // Audio length of all parts.
    int64_t DurationMs() const;
    // The number of gap entries of all parts and the time their samples span.
    std::pair<int, std::chrono::nanoseconds> Dropped() const;
    uint64_t CaptureRate() const;
    int SquelchOpens() const;
    // The zero time when the start is unknown.
    WallTime StartedAt() const;
    // When the part started, by the latest anchor at or before it; false without one.
    std::pair<WallTime, bool> PartStartedAt(const RecordingPart& part) const;
    // The anchor that places the part, or none.
    const RecordingAnchor* AnchorFor(const RecordingPart& part) const;
    // How long the squelch was open over the whole recording; parts without the count read their sidecar.
    Result<std::chrono::nanoseconds> SquelchOpenTime(const std::string& directory) const;
};

struct RecordingSidecar {
    uint64_t SampleRate = 0;
    struct {
        std::string CaptureID;
        int64_t HostTimeNS = 0;
        uint64_t SampleRate = 0; // the capture's rate
        double DriftPPM = 0;
    } Anchor;
    struct {
        int Part = 0;
        uint64_t StartSample = 0;
        uint64_t EndSample = 0;
        std::vector<SquelchOpening> SquelchOpens;
    } Recording;
};

// One over: squelch openings heard as one transmission. End excluded; First and Last are 1-based.
// A path whose base name is not "recording.json" is taken as the recording's directory.
Result<RecordingManifest> ReadRecordingManifest(const std::string& path);
// The sidecar beside the part's file (its name with the last extension replaced by ".json"). The
// part's file must be a bare name in the directory: a manifest cannot point outside its recording.
Result<RecordingSidecar> ReadPartSidecar(const std::string& directory, const RecordingPart& part);
// The part's file in the directory; refused when the manifest's name would reach outside it.
Result<std::string> PartPath(const std::string& directory, const RecordingPart& part);

// The capture rate to place a part's squelch openings by; 0 when nothing gives one.
double PartCaptureRate(const RecordingManifest& manifest, const RecordingSidecar* sidecar,
                       const RecordingPart& part);
// The capture sample range [start, end) of over number `over` (from 1) of the part.
Result<std::pair<uint64_t, uint64_t>> OverRange(const RecordingManifest& manifest,
                                                const RecordingSidecar& sidecar, const RecordingPart& part,
                                                int over);

struct ParsedRecordingURI {
    std::string JobID;
    int Part = 0; // 0: the whole recording
};
// corv://recordings/<job>[/<part>]; none for anything else.
std::optional<ParsedRecordingURI> ParseRecordingURI(std::string_view uri);

} // namespace corvane::tools
