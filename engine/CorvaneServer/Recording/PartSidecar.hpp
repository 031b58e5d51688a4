#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::server {

// The JSON file beside one part that describes the part on its own (X.wav has X.json).
struct PartSidecar {
    struct Anchor {
        std::string captureID;
        std::int64_t hostTimeNs = 0;
        std::uint64_t sampleRate = 0;
        double driftPpm = 0;
        friend bool operator==(const Anchor&, const Anchor&) = default;
    };
    struct SquelchOpen {
        std::uint64_t openSample = 0;
        std::uint64_t closeSample = 0;
        friend bool operator==(const SquelchOpen&, const SquelchOpen&) = default;
    };
    struct Recording {
        std::string jobID;
        std::int64_t part = 0;
        std::string kind;
        std::uint64_t startSample = 0;
        std::uint64_t endSample = 0;
        std::uint32_t bandwidthHz = 0;
        std::optional<double> squelchDbfs;
        std::optional<double> peakDbfs;
        std::optional<double> meanDbfs;
        std::vector<SquelchOpen> squelchOpens;
        std::optional<std::int64_t> clippedMs;
        friend bool operator==(const Recording&, const Recording&) = default;
    };

    std::string format;
    std::uint64_t sampleRate = 0;
    std::uint64_t centerHz = 0;
    std::uint64_t samples = 0;
    std::int64_t createdAtNs = 0;
    Anchor anchor;
    std::map<std::string, std::string> metadata;
    Recording recording;

    friend bool operator==(const PartSidecar&, const PartSidecar&) = default;

    // Every always-written member must be there with its type; throws engine::DecodingError.
    static PartSidecar decode(std::string_view json);
    // The sidecar's name for a part file: its name with the extension replaced by ".json".
    static std::string fileName(std::string_view partFile);
    // The sidecar beside part file `partFile` in `directory`; nothing when it is missing, does not
    // decode, or the name is not a part file of that directory.
    static std::optional<PartSidecar> readBeside(const std::string& directory, std::string_view partFile);
};

} // namespace corvane::server
