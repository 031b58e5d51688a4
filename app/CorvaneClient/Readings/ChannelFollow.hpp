#pragma once

#include "CorvaneClient/Link/MirrorState.hpp"
#include "CorvaneClient/Plan/Bands.hpp"
#include "CorvaneClient/Plan/Bookmarks.hpp"

#include <corvane/v1/control.pb.h>
#include <corvane/v1/jobs.pb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// A sink that plays on a system audio output (not a stream or file sink).
bool isSystemAudio(const corvane::v1::Sink& sink);

// Which channel and sink a radio window follows as other clients make channels on its capture, and
// what becomes of what it leaves. Only channels made by others after `floor` are followed.
struct ChannelFollow {
    struct Kept {
        std::string channelID;
        uint64_t hz = 0;
        corvane::v1::DemodMode mode = corvane::v1::DEMOD_MODE_UNSPECIFIED;
        friend bool operator==(const Kept&, const Kept&) = default;
    };

    // What the window does next: hold `follow`, detach `detachSink`, end `from` when `endFrom`, and
    // after attachSettle attach a sink to `follow` when `attachSink` and shouldAttach still hold.
    struct Step {
        corvane::v1::Channel follow;
        std::optional<std::string> from;
        bool endFrom = false;
        bool keepFrom = false;
        std::optional<std::string> detachSink;
        bool attachSink = false;
        friend bool operator==(const Step& a, const Step& b);
    };

    struct KeptRecording {
        std::string jobID;
        uint64_t hz = 0;
        corvane::v1::DemodMode mode = corvane::v1::DEMOD_MODE_UNSPECIFIED;
        std::string words; // "Still recording 145.500 MHz Calling"
        friend bool operator==(const KeptRecording&, const KeptRecording&) = default;
    };

    // The window's view of itself that step and stepOnConnect look at.
    struct Window {
        std::optional<std::string> captureID;
        std::optional<corvane::v1::Channel> held;
        std::optional<std::string> sinkID;
        bool muted = false;
        bool audioHeld = false; // a recorded part plays back
        std::string selfClientID;
    };

    static constexpr std::chrono::seconds attachSettle{1};

    uint64_t floor = 0;
    std::optional<corvane::v1::Channel> followed;
    std::optional<Kept> kept;
    std::optional<Kept> ownTuning;

    void tuned(uint64_t atSeq) { floor = std::max(floor, atSeq); }
    void connected(uint64_t atSeq) { floor = atSeq; }

    // The newest channel made by another client (no job) on the capture after the floor.
    std::optional<corvane::v1::Channel> candidate(const MirrorState& mirror,
                                                  const std::optional<std::string>& captureID,
                                                  const std::optional<std::string>& heldChannelID,
                                                  const std::string& selfClientID) const;
    std::optional<Step> step(const MirrorState& mirror, const Window& window);
    // After a (re)connection whose own channel is gone: the newest active channel on the capture.
    std::optional<Step> stepOnConnect(const MirrorState& mirror, const Window& window);
    // The kept channel to end now that no recording uses it.
    std::optional<std::string> keptToEnd(const MirrorState& mirror);
    std::optional<corvane::v1::Channel> lost(const std::string& channelID);
    std::optional<KeptRecording> keptRecording(const MirrorState& mirror,
                                               const std::vector<Bookmark>& bookmarks,
                                               const std::vector<Band>& plan = Bands::builtIn()) const;

    static std::optional<corvane::v1::Channel> adoptable(const MirrorState& mirror,
                                                         const std::optional<std::string>& captureID,
                                                         const std::optional<std::string>& except);
    // The running recording that keeps a channel alive: one naming it, else one riding its capture
    // (or its radio) at its frequency and mode.
    static std::optional<corvane::v1::Job> recordingJob(const corvane::v1::Channel& channel,
                                                        const std::optional<Kept>& tuning,
                                                        const std::optional<std::string>& captureID,
                                                        const MirrorState& mirror);
    static bool plays(const MirrorState& mirror, const std::string& channelID);
    static bool shouldAttach(const MirrorState& mirror, const std::string& channelID,
                             const std::optional<std::string>& held, bool muted);
    static std::optional<std::string> ownSink(const MirrorState& mirror,
                                              const std::optional<std::string>& held,
                                              const std::string& selfClientID);
    static std::vector<std::string> strayOwnSinks(const MirrorState& mirror,
                                                  const std::optional<std::string>& windowSinkID,
                                                  const std::string& selfClientID);
    static std::optional<std::string> redundantSink(const MirrorState& mirror,
                                                    const std::optional<std::string>& held,
                                                    const std::optional<std::string>& windowSinkID,
                                                    const std::string& selfClientID);
    // "The audio plays through another terminal." when only other clients' sinks play the channel.
    static std::optional<std::string> playsThroughWords(const MirrorState& mirror,
                                                        const std::optional<std::string>& held,
                                                        const std::optional<std::string>& windowSinkID,
                                                        const std::string& selfClientID);

    friend bool operator==(const ChannelFollow& a, const ChannelFollow& b);

private:
    // Follows c (unless it is the app's own) and decides about the channel and sink left behind.
    Step moveTo(const corvane::v1::Channel& c, const MirrorState& mirror, const Window& window);
    void leave(const MirrorState& mirror, const Window& window, Step& step);
};

} // namespace corvane::app
