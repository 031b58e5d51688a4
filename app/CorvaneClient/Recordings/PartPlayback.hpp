// The part the app plays through the daemon and the parts queued after it.
#pragma once

#include <corvane/v1/common.pb.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

struct RecordingGroup;

// Parts still to play after the one playing now.
struct PlayQueue {
    std::optional<std::string> recordingURI; // none for loose parts
    std::vector<std::string> pending;
    bool active = false;

    void clear() { *this = PlayQueue(); }
    // The group's parts from `at` on (all without it); the first is returned to play now.
    std::optional<std::string> start(const RecordingGroup& group, const std::optional<std::string>& at = std::nullopt);
    std::optional<std::string> start(const std::vector<std::string>& parts);
    std::optional<std::string> next();
    // The queue's recording, or a pending part of it; the part playing now does not count.
    bool holds(const std::string& recordingURI) const;
    bool isEmpty() const { return !active; }
    friend bool operator==(const PlayQueue&, const PlayQueue&) = default;
};

// The one daemon playback the app owns. Its start time is of the session's steady clock, so that a
// wall-clock step cannot hold a never-listed playback as playing.
struct PartPlayback {
    using Clock = std::chrono::steady_clock;
    struct Ending {
        std::optional<std::string> next; // none when the run is finished
        friend bool operator==(const Ending&, const Ending&) = default;
    };

    std::optional<std::string> playbackID;
    std::optional<std::string> playingURI;
    std::optional<corvane::v1::SampleTime> playingRowStart;
    std::optional<int> playingOver;
    PlayQueue queue;
    bool seen = false;
    Clock::time_point startedAt{};
    bool reattachAfterPlayback = false;

    // The owned playback for the caller to stop; from idle, notes whether the live sink comes back after.
    std::optional<std::string> replace(bool sinkAttached);
    void playing(std::string uri, std::optional<corvane::v1::SampleTime> row, std::optional<int> over);
    void started(std::string id, Clock::time_point at);
    void failed();
    // The owned playback when it has ended: gone from the list after being listed, or never listed
    // more than `dropAfter` after its start.
    std::optional<std::string> observe(bool listed, Clock::time_point now, std::chrono::duration<double> dropAfter);
    std::optional<Ending> end(const std::string& id);
    bool takeReattach();

    friend bool operator==(const PartPlayback& a, const PartPlayback& b);
};

} // namespace corvane::app
