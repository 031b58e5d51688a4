#pragma once

#include "CorvaneClient/Link/AttributedChange.hpp"
#include "CorvaneClient/Link/SharedList.hpp"
#include "CorvaneClient/Link/SharedMap.hpp"

#include <corvane/v1/control.pb.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// A refused write and who made it, kept as one so the two cannot drift apart: every watcher hears
// every client's refusals.
struct Rejection {
    corvane::v1::WriteRejected write;
    corvane::v1::ClientInfo by;
};

// A playback as the event that ended it left it (its last position), and who ended it: the daemon
// at the playback's end, or the client that stopped it.
struct EndedPlayback {
    corvane::v1::Playback last;
    corvane::v1::ClientInfo by;
};

// The app's copy of the daemon's session, built from a snapshot and fed every event. Lists keep
// the snapshot's order; a new object is appended, a changed one keeps its place. Copies share every
// list and record an event leaves alone, so keeping the state before an event and comparing it
// with the state after costs what the event changed.
struct MirrorState {
    static constexpr std::size_t rejectionsKept = 32;

    corvane::v1::DaemonInfo daemon;
    SharedList<corvane::v1::DeviceDescriptor> devices;
    SharedList<corvane::v1::Capture> captures;
    SharedList<corvane::v1::Channel> channels;
    SharedList<corvane::v1::Sink> sinks;
    SharedList<corvane::v1::Job> jobs;
    SharedList<corvane::v1::Playback> playbacks;
    // The last playback an event ended; a snapshot tells none.
    std::optional<EndedPlayback> lastEnded;
    corvane::v1::AIState ai;
    SharedList<corvane::v1::UsageLine> usage;
    SharedList<corvane::v1::Conversation> conversations;
    // Per channel or capture identifier, its last attributed change.
    SharedMap<AttributedChange> changes;
    // Per channel identifier, who made it.
    SharedMap<AttributedChange> made;
    SharedMap<corvane::v1::ClientInfo> sinkAttachedBy;
    // The snapshot's event_seq, raised by every applied event (refusals do not raise it).
    std::uint64_t seq = 0;
    // The newest refused writes with their writers, oldest first.
    SharedList<Rejection> rejections;
    // Refusals appended since the snapshot, so a new one is told apart while the list stays full.
    std::uint64_t rejectionsAppended = 0;

    MirrorState() = default;
    explicit MirrorState(const corvane::v1::GetStateResponse& snapshot);

    // False only for a stale event (seq not 0 and not above the state's); true otherwise, also
    // when nothing changed.
    bool apply(const corvane::v1::Event& event);

    std::optional<corvane::v1::Capture> capture(const std::string& id) const;
    std::optional<corvane::v1::Channel> channel(const std::string& id) const;
    // The same, read in place: valid until this state is next changed or replaced.
    const corvane::v1::Capture* findCapture(const std::string& id) const;
    const corvane::v1::Channel* findChannel(const std::string& id) const;
    std::optional<corvane::v1::DeviceDescriptor> device(const std::string& id) const;
    std::vector<corvane::v1::Channel> channelsIn(const std::string& captureId) const;
    std::vector<corvane::v1::Sink> sinksOf(const std::string& channelId) const;
    // The capture's centre plus the channel's offset; none without the capture or below 0 Hz.
    std::optional<std::uint64_t> frequencyHz(const corvane::v1::Channel& channel) const;

    friend bool operator==(const MirrorState& a, const MirrorState& b);

private:
    void attribute(const corvane::v1::Event& event);
};

} // namespace corvane::app
