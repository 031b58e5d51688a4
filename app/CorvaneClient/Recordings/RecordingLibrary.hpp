#pragma once

#include "CorvaneClient/Recordings/LibraryRows.hpp"
#include "CorvaneClient/Recordings/PartPlayback.hpp"
#include "CorvaneClient/Recordings/RecordingManifest.hpp"
#include "CorvaneClient/Recordings/RecordingPartRef.hpp"
#include "CorvaneClient/Recordings/Recordings.hpp"

#include <corvane/v1/common.pb.h>
#include <corvane/v1/jobs.pb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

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

} // namespace corvane::app
