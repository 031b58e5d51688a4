/*
 * Looks for a part's capture rate in its own sidecar first and then among the manifest's anchors;
 * a stored rate of 0 counts as unknown in both.
 */
#include "CorvaneServer/Recording/PartCaptureRate.hpp"

#include "CorvaneServer/Recording/PartSidecar.hpp"

namespace corvane::server {

namespace {

std::optional<std::uint64_t> sidecarRate(const RecordingPart& part, const std::string& directory) {
    const auto sidecar = PartSidecar::readBeside(directory, part.file);
    if (!sidecar || sidecar->anchor.sampleRate == 0)
        return std::nullopt;
    return sidecar->anchor.sampleRate;
}

} // namespace

double partCaptureRate(const RecordingPart& part, const RecordingManifest& manifest,
                       const std::string& directory) {
    if (auto rate = sidecarRate(part, directory))
        return static_cast<double>(*rate);
    // List order stands for age: with anchors from samples 0, 500 and 900, a part starting at 600
    // takes the one from 500.
    for (auto anchor = manifest.anchors.rbegin(); anchor != manifest.anchors.rend(); ++anchor)
        if (anchor->fromSample <= part.startSample && anchor->sampleRate != 0)
            return static_cast<double>(anchor->sampleRate);
    return 0;
}

} // namespace corvane::server
