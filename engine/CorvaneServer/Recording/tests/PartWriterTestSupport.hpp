#pragma once

// Manifests and readers for the part writer's tests and its fixture program.

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "CorvaneServer/Recording/JSONObjectReader.hpp"
#include "CorvaneServer/Recording/PartSidecar.hpp"
#include "CorvaneServer/Recording/RecordingManifest.hpp"

namespace corvane::server::testing {

// 2025-03-14T09:30:05Z, the host time of sample 0 in the writer tests.
constexpr std::int64_t marchHostNs = 1'741'944'605'000'000'000;

// Part names carry local time: the tests fix the zone.
inline void useUTC() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

inline RecordingManifest audioManifest(const std::string& jobID, std::uint64_t audioRate = 48'000) {
    auto m = RecordingManifest::decode("{\"job_id\": \"" + jobID + "\"}");
    m.frequencyHz = 162'550'000;
    m.mode = "nfm";
    m.bandwidthHz = 12'500;
    m.sampleRate = audioRate;
    m.format = "wav-s16";
    m.squelchDbfs = -40;
    m.gate = RecordingGateInfo{"squelch", 500, 500};
    return m;
}

inline RecordingManifest iqManifest(const std::string& jobID, std::uint64_t captureRate = 2'400'000) {
    auto m = RecordingManifest::decode("{\"job_id\": \"" + jobID + "\"}");
    m.kind = "iq";
    m.frequencyHz = 162'000'000;
    m.sampleRate = captureRate;
    m.format = "cf32";
    return m;
}

inline PartSidecar sidecarOf(const std::string& directory, const RecordingPart& part) {
    const auto text = readTextFile(directory + "/" + PartSidecar::fileName(part.file));
    return PartSidecar::decode(text.value_or(""));
}

inline RecordingManifest manifestOn(const std::string& directory) {
    return RecordingManifest::decode(readTextFile(directory + "/recording.json").value_or(""));
}

} // namespace corvane::server::testing
