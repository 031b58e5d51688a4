/*
 * Folds daemon events into an in-memory session state that starts from a snapshot. Each event
 * other than a refusal passes a sequence check, then has its author recorded against the lists as
 * they stood before it, and only then updates those lists. Objects are found by a linear search on
 * their identifier, and a state of 0 means a capture, channel, sink or playback is gone. Equality
 * compares the whole state and gains its speed from storage that copies share.
 */
#include "CorvaneClient/Link/MirrorState.hpp"

#include "CorvaneClient/Link/MessageEquality.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

// Overwrites the first element with the same key, so its position holds, or appends when none
// matches. A key therefore stays unique as long as the starting list had no duplicates.
template <class M, class Key> void replaceByKey(SharedList<M>& list, const M& object, Key key) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        // as_const selects the reading operator[]. The non-const one would clone the element and
        // its block for every comparison and stop sharing them with copies of the state.
        if (key(std::as_const(list)[i]) == key(object)) {
            list.replace(i, object);
            return;
        }
    }
    list.push_back(object);
}

// An identifier that matches nothing leaves the storage shared, so a repeated removal costs only
// the scan.
template <class M, class Key> void removeByKey(SharedList<M>& list, const std::string& id, Key key) {
    list.eraseIf([&](const M& m) { return key(m) == id; });
}

// The pointer leads into the list's storage, so it must not be kept across a change to the list.
template <class M, class Key> const M* findByKey(const SharedList<M>& list, const std::string& id, Key key) {
    for (const auto& m : list) {
        if (key(m) == id) {
            return &m;
        }
    }
    return nullptr;
}

// The spelled-out reference return types matter: with a deduced type each of these would copy a
// string for every element a search visits.
const auto deviceId = [](const v1::DeviceDescriptor& m) -> const std::string& { return m.device_id(); };
const auto captureId = [](const v1::Capture& m) -> const std::string& { return m.capture_id(); };
const auto channelId = [](const v1::Channel& m) -> const std::string& { return m.channel_id(); };
const auto sinkId = [](const v1::Sink& m) -> const std::string& { return m.sink_id(); };
const auto jobId = [](const v1::Job& m) -> const std::string& { return m.job_id(); };
const auto playbackId = [](const v1::Playback& m) -> const std::string& { return m.playback_id(); };
const auto conversationId = [](const v1::Conversation& m) -> const std::string& {
    return m.conversation_id();
};

// Two lines are the same entry when all five fields match, whatever else they carry. The same
// model on another day is an entry of its own.
bool sameUsageLine(const v1::UsageLine& a, const v1::UsageLine& b) {
    return a.provider() == b.provider() && a.model() == b.model() && a.feature() == b.feature() &&
           a.scope_id() == b.scope_id() && a.day() == b.day();
}

template <class M> bool listsEqual(const SharedList<M>& a, const SharedList<M>& b) {
    return a.equals(b, [](const M& x, const M& y) {
        // Rejection is a plain struct around two messages, so it is compared part by part.
        if constexpr (std::is_same_v<M, Rejection>) {
            return messagesEqual(x.write, y.write) && messagesEqual(x.by, y.by);
        } else {
            return messagesEqual(x, y);
        }
    });
}

template <class V> bool mapsEqual(const SharedMap<V>& a, const SharedMap<V>& b) {
    return a.equals(b, [](const V& x, const V& y) {
        if constexpr (std::is_base_of_v<google::protobuf::Message, V>) {
            return messagesEqual(x, y);
        } else {
            return x == y;
        }
    });
}

} // namespace

// The attribution maps, lastEnded and rejections start empty because only events fill them. Taking
// seq from the snapshot lets apply drop events the snapshot already covers.
MirrorState::MirrorState(const v1::GetStateResponse& s)
    : daemon(s.daemon()), devices(s.devices().begin(), s.devices().end()),
      captures(s.captures().begin(), s.captures().end()), channels(s.channels().begin(), s.channels().end()),
      sinks(s.sinks().begin(), s.sinks().end()), jobs(s.jobs().begin(), s.jobs().end()),
      playbacks(s.playbacks().begin(), s.playbacks().end()), ai(s.ai()),
      usage(s.usage().begin(), s.usage().end()),
      conversations(s.conversations().begin(), s.conversations().end()), seq(s.event_seq()) {}

bool MirrorState::apply(const v1::Event& event) {
    // Refusals are handled ahead of the sequence check, so one is kept whatever its number.
    if (event.body_case() == v1::Event::kWriteRejected) {
        rejections.push_back(Rejection{event.write_rejected(), event.caused_by()});
        ++rejectionsAppended;
        // At the 33rd refusal the size is 33, so 33 - 32 = 1 element leaves from the front, while
        // rejectionsAppended goes on to 33.
        if (rejections.size() > rejectionsKept) {
            rejections.eraseFront(rejections.size() - rejectionsKept);
        }
        return true;
    }
    // With seq at 10, events 9 and 10 are dropped and 11 is applied. An event numbered 0 is
    // applied without moving seq, and a jump from 10 to 15 is accepted as it comes.
    if (event.seq() != 0 && event.seq() <= seq) {
        return false;
    }
    if (event.seq() > seq) {
        seq = event.seq();
    }
    // This has to run before the switch, since it compares the event with the objects still in the
    // lists. Afterwards old and new would be equal and no change would be recorded.
    attribute(event);
    switch (event.body_case()) {
    case v1::Event::kDevice:
        // Devices, jobs and conversations have no removal here; their events only add or
        // overwrite.
        replaceByKey(devices, event.device(), deviceId);
        break;
    case v1::Event::kCapture:
        if (event.capture().state() == 0) {
            // Only the capture goes. Its channels stay listed until their own events remove them,
            // and frequencyHz gives nothing for them meanwhile.
            removeByKey(captures, event.capture().capture_id(), captureId);
        } else {
            replaceByKey(captures, event.capture(), captureId);
        }
        break;
    case v1::Event::kChannel:
        if (event.channel().state() == 0) {
            removeByKey(channels, event.channel().channel_id(), channelId);
        } else {
            replaceByKey(channels, event.channel(), channelId);
        }
        break;
    case v1::Event::kSink:
        if (event.sink().state() == 0) {
            removeByKey(sinks, event.sink().sink_id(), sinkId);
        } else {
            replaceByKey(sinks, event.sink(), sinkId);
        }
        break;
    case v1::Event::kAnchor:
        // The event brings just the anchor, so the listed capture is copied, patched and put back,
        // which leaves earlier copies of the state with the old one. An anchor for an unknown
        // capture is ignored.
        for (std::size_t i = 0; i < captures.size(); ++i) {
            if (std::as_const(captures)[i].capture_id() == event.anchor().capture_id()) {
                v1::Capture anchored = std::as_const(captures)[i];
                *anchored.mutable_anchor() = event.anchor();
                captures.replace(i, std::move(anchored));
                break;
            }
        }
        break;
    case v1::Event::kJob:
        replaceByKey(jobs, event.job(), jobId);
        break;
    case v1::Event::kPlayback:
        if (event.playback().state() == 0) {
            removeByKey(playbacks, event.playback().playback_id(), playbackId);
            // Taken from the event and not from the list, so it is set even for a playback that
            // was not listed.
            lastEnded = EndedPlayback{event.playback(), event.caused_by()};
        } else {
            replaceByKey(playbacks, event.playback(), playbackId);
        }
        break;
    case v1::Event::kAi:
        ai = event.ai();
        break;
    case v1::Event::kUsage: {
        // A usage line has no single identifier, hence the search on five fields. The event's line
        // replaces the match whole; nothing is added up here.
        const auto it = std::find_if(usage.begin(), usage.end(),
                                     [&](const v1::UsageLine& l) { return sameUsageLine(l, event.usage()); });
        if (it != usage.end()) {
            usage.replace(static_cast<std::size_t>(it - usage.begin()), event.usage());
        } else {
            usage.push_back(event.usage());
        }
        break;
    }
    case v1::Event::kConversation:
        replaceByKey(conversations, event.conversation(), conversationId);
        break;
    // Other bodies change no list, but seq has already been raised and the result is still true.
    default:
        break;
    }
    return true;
}

// Records who caused an event. Removals clear the records with or without an author, so a later
// object with the same identifier does not inherit them.
void MirrorState::attribute(const v1::Event& event) {
    const bool hasAuthor = event.has_caused_by();
    switch (event.body_case()) {
    case v1::Event::kSink: {
        const auto& sink = event.sink();
        if (sink.state() == 0) {
            // Only a sink's first appearance counts, so a later update by another client does not
            // change who attached it. A sink already listed from the snapshot gets no entry from
            // its updates.
            sinkAttachedBy.erase(sink.sink_id());
        } else if (hasAuthor && findByKey(sinks, sink.sink_id(), sinkId) == nullptr) {
            sinkAttachedBy.emplace(sink.sink_id(), event.caused_by());
        }
        break;
    }
    case v1::Event::kChannel: {
        const auto& after = event.channel();
        if (after.state() == 0) {
            changes.erase(after.channel_id());
            made.erase(after.channel_id());
            break;
        }
        // Without an author the earlier attribution stands, even if this event moves the values.
        if (!hasAuthor) {
            break;
        }
        // The pointer stays good through this case because channels is not touched until apply
        // reaches its switch.
        const v1::Channel* before = findByKey(channels, after.channel_id(), channelId);
        if (before == nullptr) {
            made.insertOrAssign(after.channel_id(), AttributedChange{event.caused_by(), event.seq(),
                                                                     AttributedChange::Made{after}});
            break;
        }
        // Only these four settings count as a change. An event that alters something else keeps
        // the previous record and its author.
        if (before->offset_hz() == after.offset_hz() && before->mode() == after.mode() &&
            before->bandwidth_hz() == after.bandwidth_hz() &&
            !squelchMoved(before->squelch_db(), after.squelch_db())) {
            break;
        }
        changes.insertOrAssign(after.channel_id(),
                               AttributedChange{event.caused_by(), event.seq(),
                                                AttributedChange::ChannelChange{*before, after}});
        break;
    }
    case v1::Event::kCapture: {
        const auto& after = event.capture();
        if (after.state() == 0) {
            changes.erase(after.capture_id());
            break;
        }
        if (!hasAuthor) {
            break;
        }
        const v1::Capture* before = findByKey(captures, after.capture_id(), captureId);
        // A new capture has no earlier values to compare with, and made is kept for channels only.
        if (before == nullptr) {
            break;
        }
        if (before->center_hz() == after.center_hz() && before->sample_rate() == after.sample_rate() &&
            gainsEqual(*before, after)) {
            break;
        }
        // Captures and channels share this map, so their identifiers must not collide, or one
        // record would overwrite the other.
        changes.insertOrAssign(after.capture_id(),
                               AttributedChange{event.caused_by(), event.seq(),
                                                AttributedChange::CaptureChange{*before, after}});
        break;
    }
    default:
        break;
    }
}

std::optional<v1::Capture> MirrorState::capture(const std::string& id) const {
    const auto* m = findCapture(id);
    return m ? std::optional<v1::Capture>(*m) : std::nullopt;
}

std::optional<v1::Channel> MirrorState::channel(const std::string& id) const {
    const auto* m = findChannel(id);
    return m ? std::optional<v1::Channel>(*m) : std::nullopt;
}

const v1::Capture* MirrorState::findCapture(const std::string& id) const {
    return findByKey(captures, id, captureId);
}

const v1::Channel* MirrorState::findChannel(const std::string& id) const {
    return findByKey(channels, id, channelId);
}

std::optional<v1::DeviceDescriptor> MirrorState::device(const std::string& id) const {
    const auto* m = findByKey(devices, id, deviceId);
    return m ? std::optional<v1::DeviceDescriptor>(*m) : std::nullopt;
}

// Takes a capture identifier and copies the matches in list order; an unknown one gives an empty
// vector.
std::vector<v1::Channel> MirrorState::channelsIn(const std::string& id) const {
    std::vector<v1::Channel> out;
    for (const auto& c : channels) {
        if (c.capture_id() == id) {
            out.push_back(c);
        }
    }
    return out;
}

std::vector<v1::Sink> MirrorState::sinksOf(const std::string& id) const {
    std::vector<v1::Sink> out;
    for (const auto& s : sinks) {
        if (s.channel_id() == id) {
            out.push_back(s);
        }
    }
    return out;
}

std::optional<std::uint64_t> MirrorState::frequencyHz(const v1::Channel& ch) const {
    const auto* cap = findByKey(captures, ch.capture_id(), captureId);
    if (cap == nullptr) {
        return std::nullopt;
    }
    // Wrapping arithmetic in unsigned, read as signed: a centre above 2^63 Hz never occurs.
    const auto sum = static_cast<std::int64_t>(cap->center_hz() + static_cast<std::uint64_t>(ch.offset_hz()));
    // A centre of 100 with an offset of -150 wraps around and reads back as -50, so there is no
    // frequency. An offset of -100 gives 0, which is still returned.
    if (sum < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(sum);
}

// seq takes part, so states with the same objects differ once one has applied a newer numbered
// event. Whether lastEnded is present is compared before its parts, so b's value is read only when
// both have one.
bool operator==(const MirrorState& a, const MirrorState& b) {
    return a.seq == b.seq && messagesEqual(a.daemon, b.daemon) && listsEqual(a.devices, b.devices) &&
           listsEqual(a.captures, b.captures) && listsEqual(a.channels, b.channels) &&
           listsEqual(a.sinks, b.sinks) && listsEqual(a.jobs, b.jobs) &&
           listsEqual(a.playbacks, b.playbacks) && a.lastEnded.has_value() == b.lastEnded.has_value() &&
           (!a.lastEnded || (messagesEqual(a.lastEnded->last, b.lastEnded->last) &&
                             messagesEqual(a.lastEnded->by, b.lastEnded->by))) &&
           messagesEqual(a.ai, b.ai) &&
           listsEqual(a.usage, b.usage) && listsEqual(a.conversations, b.conversations) &&
           mapsEqual(a.changes, b.changes) && mapsEqual(a.made, b.made) &&
           mapsEqual(a.sinkAttachedBy, b.sinkAttachedBy) && listsEqual(a.rejections, b.rejections) &&
           a.rejectionsAppended == b.rejectionsAppended;
}

} // namespace corvane::app
