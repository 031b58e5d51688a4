/*
 * Decides when the window should leave the channel it holds for one that another client made, and
 * what becomes of the old channel and the audio. Both step functions pick a channel and pass it to
 * moveTo, whose Step describes the work: end, keep or just leave the old channel, detach a sink,
 * attach one. Between calls the object remembers the sequence number already dealt with, the
 * foreign channel followed, the last tuning of the client's own channel, and a channel kept alive
 * for its recording. The static functions after that judge from the mirror alone who plays the
 * audio.
 */
#include "CorvaneClient/Readings/ChannelFollow.hpp"

#include "CorvaneClient/Link/MessageEquality.hpp"
#include "CorvaneClient/Plan/BookmarkGroup.hpp"
#include "CorvaneClient/Plan/BookmarkNaming.hpp"
#include "CorvaneClient/Plan/Plans.hpp"
#include "CorvaneClient/Readings/ChangeNote.hpp"
#include "CorvaneClient/Recordings/Recordings.hpp"

#include <algorithm>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

constexpr int kChannelActive = 1;

bool ours(const v1::ClientInfo& client, const std::string& self) {
    return client.client_id() == self;
}
bool aJobs(const v1::ClientInfo& client) {
    return client.kind() == "job";
}
bool active(const v1::Channel& c) {
    return static_cast<int>(c.state()) == kChannelActive;
}
// Looser than active(): any non-zero state will do. candidate() asks for this, while adoptable()
// insists on an active channel.
bool isSet(const v1::Channel& c) {
    return static_cast<int>(c.state()) != 0;
}

// The capture's centre plus the channel's offset, signed; none without the capture.
std::optional<int64_t> tunedHz(const MirrorState& mirror, const v1::Channel& channel) {
    const auto capture = mirror.capture(channel.capture_id());
    if (!capture) {
        return std::nullopt;
    }
    // Adding as unsigned wraps instead of overflowing, and the cast back restores the sign: a
    // centre of 100 with an offset of -130 gives -30. Callers must therefore check for a negative
    // result.
    return static_cast<int64_t>(capture->center_hz() + static_cast<uint64_t>(channel.offset_hz()));
}

bool optionalEqual(const std::optional<v1::Channel>& a, const std::optional<v1::Channel>& b) {
    // The messages are compared only when both sides hold one.
    return a.has_value() == b.has_value() && (!a || messagesEqual(*a, *b));
}

const v1::ClientInfo* attacher(const MirrorState& mirror, const v1::Sink& sink) {
    return mirror.sinkAttachedBy.find(sink.sink_id());
}

bool foreignAttacher(const MirrorState& mirror, const v1::Sink& sink, const std::string& self) {
    const auto* by = attacher(mirror, sink);
    // A sink with no recorded attacher counts as foreign, because it cannot be shown to be the
    // client's own.
    return by == nullptr || !ours(*by, self);
}

} // namespace

bool isSystemAudio(const v1::Sink& sink) {
    return sink.has_system_audio();
}

bool operator==(const ChannelFollow::Step& a, const ChannelFollow::Step& b) {
    return messagesEqual(a.follow, b.follow) && a.from == b.from && a.endFrom == b.endFrom &&
           a.keepFrom == b.keepFrom && a.detachSink == b.detachSink && a.attachSink == b.attachSink;
}

bool operator==(const ChannelFollow& a, const ChannelFollow& b) {
    return a.floor == b.floor && optionalEqual(a.followed, b.followed) && a.kept == b.kept &&
           a.ownTuning == b.ownTuning;
}

// The channel on this capture most recently made by another client, or none. Both maker and owner
// are checked, so a channel that this client or a job made or owns is never followed. A making at
// or below the floor has been dealt with already.
std::optional<v1::Channel> ChannelFollow::candidate(const MirrorState& mirror,
                                                    const std::optional<std::string>& captureID,
                                                    const std::optional<std::string>& heldChannelID,
                                                    const std::string& self) const {
    if (!captureID) {
        return std::nullopt;
    }
    std::optional<v1::Channel> best;
    uint64_t bestSeq = 0;
    for (const auto& c : mirror.channelsIn(*captureID)) {
        if (heldChannelID && *heldChannelID == c.channel_id()) {
            continue;
        }
        const auto* made = mirror.made.find(c.channel_id());
        if (!isSet(c) || made == nullptr || made->seq <= floor || ours(made->causedBy, self) ||
            ours(c.owner(), self) || aJobs(made->causedBy) || aJobs(c.owner())) {
            continue;
        }
        if (!best || made->seq > bestSeq) {
            best = c;
            bestSeq = made->seq;
        }
    }
    return best;
}

// Only a foreign channel is remembered as followed; moving to one of the client's own clears that.
// The Step starts with nothing to do beyond the new channel, and leave() fills in the rest.
ChannelFollow::Step ChannelFollow::moveTo(const v1::Channel& c, const MirrorState& mirror,
                                          const Window& window) {
    if (ours(c.owner(), window.selfClientID)) {
        followed.reset();
    } else {
        followed = c;
    }
    Step next{c, std::nullopt, false, false, std::nullopt, false};
    leave(mirror, window, next);
    return next;
}

void ChannelFollow::leave(const MirrorState& mirror, const Window& window, Step& step) {
    // Only the client's own channel is ended or kept. A foreign one is merely left, with both
    // flags staying false.
    if (window.held && ours(window.held->owner(), window.selfClientID)) {
        const auto job = recordingJob(*window.held, ownTuning, window.captureID, mirror);
        if (job) {
            // The remembered tuning is preferred, as it was taken while the channel was active.
            // Without it the mirror's present values serve, with 0 Hz when the capture is missing
            // or the sum is negative.
            if (ownTuning && ownTuning->channelID == window.held->channel_id()) {
                kept = ownTuning;
            } else {
                const auto hz = tunedHz(mirror, *window.held).value_or(0);
                kept = Kept{window.held->channel_id(), hz < 0 ? 0 : static_cast<uint64_t>(hz),
                            window.held->mode()};
            }
        }
        // Exactly one of the two is set for an own channel: it lives on while a job records it and
        // is ended otherwise.
        step.endFrom = !job;
        step.keepFrom = job.has_value();
    }
    // A detach is asked for only when the old channel lives on, and only if the mirror shows the
    // window's sink on that very channel.
    if (window.sinkID && window.held && !step.endFrom) {
        for (const auto& s : mirror.sinks) {
            if (s.sink_id() == *window.sinkID && s.channel_id() == window.held->channel_id()) {
                step.detachSink = window.sinkID;
                break;
            }
        }
    }
    if (window.held) {
        step.from = window.held->channel_id();
    }
    step.attachSink = !window.muted && !window.audioHeld;
}

std::optional<ChannelFollow::Step> ChannelFollow::step(const MirrorState& mirror, const Window& window) {
    // While the window holds the followed channel, the copy is refreshed from the mirror. If the
    // mirror has lost the channel, the last copy stays, so that lost() can still hand it out. Once
    // the window holds something else, following is over.
    if (followed) {
        if (window.held && window.held->channel_id() == followed->channel_id()) {
            if (auto copy = mirror.channel(followed->channel_id())) {
                followed = std::move(copy);
            }
        } else {
            followed.reset();
        }
    }
    // Must run before moveTo(), because leave() uses this tuning to find the recording and to fill
    // in what is kept.
    if (window.held && ours(window.held->owner(), window.selfClientID) && active(*window.held)) {
        const auto hz = tunedHz(mirror, *window.held);
        if (hz && *hz >= 0) {
            ownTuning = Kept{window.held->channel_id(), static_cast<uint64_t>(*hz), window.held->mode()};
        }
    }
    const auto c =
        candidate(mirror, window.captureID,
                  window.held ? std::optional(window.held->channel_id()) : std::nullopt, window.selfClientID);
    if (!c) {
        return std::nullopt;
    }
    // Raising the floor keeps the same making from moving the window again on the next call. The
    // lookup cannot miss, since candidate() returns only channels with a recorded making.
    floor = std::max(floor, mirror.made.at(c->channel_id()).seq);
    return moveTo(*c, mirror, window);
}

std::optional<ChannelFollow::Step> ChannelFollow::stepOnConnect(const MirrorState& mirror,
                                                                const Window& window) {
    // A held channel that is still active in the mirror is left as it is; one that is gone or
    // inactive is replaced by any adoptable channel. Unlike step(), this neither needs a recorded
    // making nor touches the floor.
    if (window.held) {
        const auto mirrored = mirror.channel(window.held->channel_id());
        if (mirrored && active(*mirrored)) {
            return std::nullopt;
        }
    }
    const auto c = adoptable(mirror, window.captureID,
                             window.held ? std::optional(window.held->channel_id()) : std::nullopt);
    if (!c) {
        return std::nullopt;
    }
    return moveTo(*c, mirror, window);
}

std::optional<v1::Channel> ChannelFollow::adoptable(const MirrorState& mirror,
                                                    const std::optional<std::string>& captureID,
                                                    const std::optional<std::string>& except) {
    if (!captureID) {
        return std::nullopt;
    }
    std::optional<v1::Channel> best;
    for (const auto& c : mirror.channelsIn(*captureID)) {
        if ((except && *except == c.channel_id()) || !active(c) || aJobs(c.owner())) {
            continue;
        }
        // Ids are compared as text and the greatest wins, so the choice does not depend on the
        // mirror's order.
        if (!best || c.channel_id() > best->channel_id()) {
            best = c;
        }
    }
    return best;
}

// Finds the job recording a channel in two passes. A running or degraded job that names the
// channel is taken at once. Failing that, jobs tied to the capture or its device are matched by
// frequency and mode, which covers a recording that does not name this channel's id.
std::optional<v1::Job> ChannelFollow::recordingJob(const v1::Channel& channel,
                                                   const std::optional<Kept>& tuning,
                                                   const std::optional<std::string>& captureID,
                                                   const MirrorState& mirror) {
    auto recording = [](const v1::Job& j) {
        return (j.state() == v1::RUNNING || j.state() == v1::DEGRADED) && j.has_record();
    };
    for (const auto& job : mirror.jobs) {
        if (recording(job) && job.record().channel_id() == channel.channel_id()) {
            return job;
        }
    }
    uint64_t hz = 0;
    // A remembered tuning counts only if it belongs to this channel; otherwise the frequency comes
    // from the mirror, and without a usable one there is no second pass.
    if (tuning && tuning->channelID == channel.channel_id()) {
        hz = tuning->hz;
    } else {
        const auto tuned = tunedHz(mirror, channel);
        if (!tuned || *tuned < 0) {
            return std::nullopt;
        }
        hz = static_cast<uint64_t>(*tuned);
    }
    // The caller's capture takes precedence over the one the channel names.
    const std::string key = captureID ? *captureID : channel.capture_id();
    const auto capture = mirror.capture(key);
    std::vector<std::string> riders;
    for (const auto& j : Recordings::jobs(key, mirror)) {
        riders.push_back(j.job_id());
    }
    std::vector<const v1::Job*> pool;
    for (const auto& job : mirror.jobs) {
        const bool rider = std::find(riders.begin(), riders.end(), job.job_id()) != riders.end();
        // A job on the same device qualifies even when it is not listed for this capture.
        const bool onDevice = capture && job.has_record() && job.record().device_id() == capture->device_id();
        if (rider || onDevice) {
            pool.push_back(&job);
        }
    }
    // Searched from the back, so of several matching jobs the one latest in the mirror's order is
    // returned.
    for (auto it = pool.rbegin(); it != pool.rend(); ++it) {
        if (Recordings::recordJobMatches(**it, hz, channel.mode())) {
            return **it;
        }
    }
    return std::nullopt;
}

// Gives the id of the kept channel once its recording is over, so that it can be ended. The memory
// is cleared at the same time, so the id is given out only once; a channel already gone from the
// mirror is forgotten without an id.
std::optional<std::string> ChannelFollow::keptToEnd(const MirrorState& mirror) {
    if (!kept) {
        return std::nullopt;
    }
    const auto channel = mirror.channel(kept->channelID);
    if (!channel) {
        kept.reset();
        return std::nullopt;
    }
    if (recordingJob(*channel, kept, channel->capture_id(), mirror)) {
        return std::nullopt;
    }
    // Copied before the reset, which destroys the string.
    std::string id = kept->channelID;
    kept.reset();
    return id;
}

std::optional<v1::Channel> ChannelFollow::lost(const std::string& channelID) {
    if (!followed || followed->channel_id() != channelID) {
        return std::nullopt;
    }
    auto copy = std::move(followed);
    // A moved-from optional still holds a value, so it has to be reset for the object to stop
    // following.
    followed.reset();
    return copy;
}

// Unlike keptToEnd(), this changes nothing: with the channel or the job gone it only returns none.
std::optional<ChannelFollow::KeptRecording>
ChannelFollow::keptRecording(const MirrorState& mirror, const std::vector<Bookmark>& bookmarks,
                             const std::vector<Band>& plan) const {
    if (!kept) {
        return std::nullopt;
    }
    const auto channel = mirror.channel(kept->channelID);
    if (!channel) {
        return std::nullopt;
    }
    const auto job = recordingJob(*channel, kept, channel->capture_id(), mirror);
    if (!job) {
        return std::nullopt;
    }
    std::optional<std::string> name;
    // A bookmark's name goes before the plan's channel name; with neither, the words end at the
    // frequency.
    if (const auto group = BookmarkGroup::at(kept->hz, bookmarks)) {
        name = group->lead().Name;
    } else if (const auto hit = Plans::channel(kept->hz, plan)) {
        name = hit->channel->name;
    }
    std::string words = "Still recording " + BookmarkNaming::frequencyWords(kept->hz);
    if (name) {
        words += " " + *name;
    }
    return KeptRecording{job->job_id(), kept->hz, kept->mode, std::move(words)};
}

bool ChannelFollow::plays(const MirrorState& mirror, const std::string& channelID) {
    const auto sinks = mirror.sinksOf(channelID);
    return std::any_of(sinks.begin(), sinks.end(), isSystemAudio);
}

// The channel must be the one the window holds, still be in the mirror and have no system audio
// sink yet, whoever attached it. This keeps the same audio from being played twice.
bool ChannelFollow::shouldAttach(const MirrorState& mirror, const std::string& channelID,
                                 const std::optional<std::string>& held, bool muted) {
    if (muted || !held || *held != channelID || !mirror.channel(channelID)) {
        return false;
    }
    return !plays(mirror, channelID);
}

std::optional<std::string> ChannelFollow::ownSink(const MirrorState& mirror,
                                                  const std::optional<std::string>& held,
                                                  const std::string& self) {
    if (!held) {
        return std::nullopt;
    }
    for (const auto& s : mirror.sinksOf(*held)) {
        const auto* by = attacher(mirror, s);
        // Here an unknown attacher is not taken for the client's own, in line with
        // foreignAttacher().
        if (isSystemAudio(s) && by != nullptr && ours(*by, self)) {
            return s.sink_id();
        }
    }
    return std::nullopt;
}

std::vector<std::string> ChannelFollow::strayOwnSinks(const MirrorState& mirror,
                                                      const std::optional<std::string>& windowSinkID,
                                                      const std::string& self) {
    std::vector<std::string> out;
    for (const auto& s : mirror.sinks) {
        const auto* by = attacher(mirror, s);
        // Without a window sink, every system audio sink this client attached is a stray, on
        // whatever channel it sits.
        if (isSystemAudio(s) && (!windowSinkID || s.sink_id() != *windowSinkID) && by != nullptr &&
            ours(*by, self)) {
            out.push_back(s.sink_id());
        }
    }
    return out;
}

// Returns the window's own sink when somebody else's system audio sink already plays the held
// channel, and none when the window's is the only one there.
std::optional<std::string> ChannelFollow::redundantSink(const MirrorState& mirror,
                                                        const std::optional<std::string>& held,
                                                        const std::optional<std::string>& windowSinkID,
                                                        const std::string& self) {
    if (!held || !windowSinkID) {
        return std::nullopt;
    }
    // The mirror must show the window's sink on the held channel; a sink still on another channel
    // is not judged here.
    const bool onHeld = std::any_of(mirror.sinks.begin(), mirror.sinks.end(), [&](const v1::Sink& s) {
        return s.sink_id() == *windowSinkID && s.channel_id() == *held;
    });
    if (!onHeld) {
        return std::nullopt;
    }
    for (const auto& s : mirror.sinksOf(*held)) {
        if (s.sink_id() == *windowSinkID || !isSystemAudio(s)) {
            continue;
        }
        if (foreignAttacher(mirror, s, self)) {
            return windowSinkID;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ChannelFollow::playsThroughWords(const MirrorState& mirror,
                                                            const std::optional<std::string>& held,
                                                            const std::optional<std::string>& windowSinkID,
                                                            const std::string& self) {
    if (!held) {
        return std::nullopt;
    }
    std::vector<v1::Sink> sys;
    for (const auto& s : mirror.sinksOf(*held)) {
        if (isSystemAudio(s)) {
            sys.push_back(s);
        }
    }
    // The window plays the channel itself, so there is nothing to tell.
    if (windowSinkID && std::any_of(sys.begin(), sys.end(),
                                    [&](const v1::Sink& s) { return s.sink_id() == *windowSinkID; })) {
        return std::nullopt;
    }
    std::vector<v1::Sink> foreign;
    for (const auto& s : sys) {
        if (foreignAttacher(mirror, s, self)) {
            foreign.push_back(s);
        }
    }
    // Words are given only if all system audio sinks are foreign: with two sinks of which one is
    // the client's own, 1 < 2 and the result is none.
    if (foreign.empty() || foreign.size() < sys.size()) {
        return std::nullopt;
    }
    std::optional<std::string> author;
    // The first sink with a known attacher gives the name; sinks without one are skipped.
    for (const auto& s : foreign) {
        if (const auto* by = attacher(mirror, s)) {
            author = ChangeNote::author(*by);
            break;
        }
    }
    if (!author) {
        const auto channel = mirror.channel(*held);
        // An owner message of zero bytes has no field set, so it names nobody. The channel's owner
        // is used only if it is set and is another client; otherwise the words stay general.
        const bool owned = channel && channel->owner().ByteSizeLong() != 0;
        author =
            owned && !ours(channel->owner(), self) ? ChangeNote::author(channel->owner()) : "another client";
    }
    return "The audio plays through " + *author + ".";
}

} // namespace corvane::app
