#include "CorvaneServer/Recording/PartCaptureRate.hpp"

#include "CorvaneServer/Recording/JSONObjectReader.hpp"
#include "CorvaneServer/Recording/PartSidecar.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"

namespace corvane::server {

namespace {

std::optional<std::uint64_t> sidecarRate(const RecordingPart& part, const std::string& directory) {
    // A part name that leaves the recording has no sidecar we would read.
    if (!RecordingStore::isBareFileName(part.file))
        return std::nullopt;
    const auto text = readTextFile(directory + "/" + PartSidecar::fileName(part.file));
    if (!text)
        return std::nullopt;
    try {
        const auto rate = PartSidecar::decode(*text).anchor.sampleRate;
        return rate == 0 ? std::nullopt : std::optional(rate);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

double partCaptureRate(const RecordingPart& part, const RecordingManifest& manifest,
                       const std::string& directory) {
    if (auto rate = sidecarRate(part, directory))
        return static_cast<double>(*rate);
    for (auto anchor = manifest.anchors.rbegin(); anchor != manifest.anchors.rend(); ++anchor)
        if (anchor->fromSample <= part.startSample && anchor->sampleRate != 0)
            return static_cast<double>(anchor->sampleRate);
    return 0;
}

} // namespace corvane::server
