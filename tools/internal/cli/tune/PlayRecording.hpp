#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "pkg/corvane/RecordingReaders.hpp"

#include <cstdint>
#include <string>

namespace corvane::tools::cli {

// What part of an audio part to play: one over (from 1), or a stretch of capture samples. Zero
// means not asked.
struct PlaySpan {
    int over = 0;
    uint64_t from = 0;
    uint64_t to = 0;
    bool set() const { return over != 0 || from != 0 || to != 0; }
};

// A corv://recordings/ URI or a job id.
bool namesARecording(const std::string& text);

// The file of an IQ part to tune as a file device. An audio part is played here and ends with the
// done error (or its failure).
Result<std::string> resolveRecordingPlayPath(const Context& ctx, App& app, const std::string& arg, int part,
                                             const PlaySpan& span);

// The capture sample range to play of the part and the words naming it; 0, 0 and none for all of it.
struct SpanRange {
    uint64_t start = 0;
    uint64_t end = 0;
    std::string words;
};
Result<SpanRange> spanRange(const std::string& directory, const RecordingManifest& manifest,
                            const PlaySpan& span, const RecordingPart& part);

// How a playback through the daemon ended: noAudioOutput when the daemon has no audio device (then
// err is empty), else err (the done error after a normal end).
struct DaemonPlay {
    bool noAudioOutput = false;
    MaybeError err;
};
DaemonPlay playThroughDaemon(const Context& ctx, App& app, const std::string& jobID, const std::string& where,
                             int part, uint64_t start, uint64_t end, const std::string& words);

// Plays an audio part (or prints its path with --json); ends with the done error on success.
Error playAudioPart(const Context& ctx, App& app, const std::string& jobID, const std::string& path,
                    const RecordingManifest& manifest, int part, uint64_t start, uint64_t end,
                    const std::string& words);

} // namespace corvane::tools::cli
