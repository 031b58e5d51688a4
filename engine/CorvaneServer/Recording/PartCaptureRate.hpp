#pragma once

#include <string>

#include "CorvaneServer/Recording/RecordingManifest.hpp"

namespace corvane::server {

// The capture sample rate of one part, 0 when none is known: the part sidecar's anchor rate when the
// sidecar decodes and has one, else the newest manifest anchor that starts at or before the part and
// has a rate. `directory` is the recording's directory.
double partCaptureRate(const RecordingPart& part, const RecordingManifest& manifest,
                       const std::string& directory);

} // namespace corvane::server
