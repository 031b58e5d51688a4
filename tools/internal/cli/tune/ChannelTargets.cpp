/*
 * Decides which channel and capture a verb acts on, using the selectors given and the session's
 * state snapshot. resolveTarget settles the capture first, then the channel, and last fills in a
 * capture that was not named from the channel found. The table and summary functions word its
 * messages, with rows numbered as in the snapshot. The two hints change only the wording, not the
 * choice.
 */
#include "internal/cli/tune/ChannelTargets.hpp"

#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"
#include "pkg/corvane/Selectors.hpp"

namespace corvane::tools::cli {

// The static is built on the first call and lives until the program ends, so callers may keep the
// reference.
const TargetHint& setTarget() {
    static const TargetHint hint{"--channel", "--channel N", "corv set squelch -40 --channel 2"};
    return hint;
}

const TargetHint& stopTarget() {
    static const TargetHint hint{"channel", "its number N", "corv stop 2"};
    return hint;
}

int channelRow(const v1::GetStateResponse& state, const std::string& channelID) {
    for (int i = 0; i < state.channels_size(); ++i) {
        if (state.channels(i).channel_id() == channelID) {
            return i + 1;
        }
    }
    return 0;
}

std::string channelSummary(const v1::GetStateResponse& state, const v1::Channel& channel) {
    const std::string owner = channel.has_owner() ? channel.owner().kind() + ":" + channel.owner().label()
                                                  : std::string("no owner");
    return channelFreqLabel(state, channel) + " " + upperModeName(channel.mode()) + ", " +
           channel.channel_id() + " (" + owner + ")";
}

// Row numbers come from the full snapshot and not from the position in channels. If only rows 2
// and 5 are passed in, they are still printed as 2 and 5.
std::string channelTable(const v1::GetStateResponse& state, const std::vector<v1::Channel>& channels) {
    std::string out;
    for (const v1::Channel& ch : channels) {
        if (!out.empty()) {
            out += "\n";
        }
        out += strf("  %d  ", channelRow(state, ch.channel_id())) + channelSummary(state, ch);
    }
    return out;
}

Result<ChannelTarget> resolveTarget(const VerbSession& vs, const std::string& channelSelector,
                                    const std::string& captureSelector, const TargetHint& hint) {
    const v1::GetStateResponse& state = vs.Session.State;
    ChannelTarget t;
    if (!captureSelector.empty()) {
        auto cap = ResolveCapture(state, captureSelector);
        if (!cap) {
            return cap.error();
        }
        t.capture = *cap;
    }
    if (!channelSelector.empty()) {
        auto ch = ResolveChannel(state, channelSelector);
        if (!ch) {
            return ch.error();
        }
        // Two selectors that contradict each other are refused with exit code 2 and not settled by
        // letting one win.
        if (t.capture && ch->capture_id() != t.capture->capture_id()) {
            return Error::exit(
                2, strf("channel %s is on capture %s, not --capture %s; drop one selector or pick a "
                        "channel on that capture",
                        ch->channel_id().c_str(), ch->capture_id().c_str(), t.capture->capture_id().c_str()));
        }
        t.channel = *ch;
    } else {
        std::vector<v1::Channel> active;
        for (const v1::Channel& ch : state.channels()) {
            if (ch.state() == v1::CHANNEL_ACTIVE &&
                (!t.capture || ch.capture_id() == t.capture->capture_id())) {
                active.push_back(ch);
            }
        }
        // A named capture with nothing playing is still a valid target, returned without a
        // channel, so callers must check channel before using it. Without a capture there is
        // nothing to act on.
        if (active.empty()) {
            if (t.capture) {
                return t;
            }
            return Error::text("nothing is playing; start with: corv tune 146.52 (or pick a channel with " +
                               hint.pick + ")");
        }
        if (active.size() == 1) {
            t.channel = active.front();
        } else {
            const bool mcp = vs.app->clientKind == "mcp";
            const std::string kind = mcp ? "mcp" : "cli";
            const v1::Channel* mine = nullptr;
            int count = 0;
            // A channel without an owner yields protobuf's empty default kind, which matches
            // neither "mcp" nor "cli".
            for (const v1::Channel& ch : active) {
                if (ch.owner().kind() == kind) {
                    mine = &ch;
                    ++count;
                }
            }
            // None and several are both refused. With three active channels, one made by this kind
            // of client is chosen, but two are not. Past this test mine is set.
            if (count != 1) {
                return Error::text(strf("%d channels are playing; pick one with %s:\n",
                                        static_cast<int>(active.size()), hint.pick.c_str()) +
                                   channelTable(state, active) + "\ne.g. " + hint.example);
            }
            vs.say("using channel %d, %s (the only active channel %s made)\n",
                   channelRow(state, mine->channel_id()), channelSummary(state, *mine).c_str(),
                   mcp ? "an agent" : "corv");
            t.channel = *mine;
        }
    }
    // The capture stays empty if the snapshot does not list the one the channel names.
    if (!t.capture && t.channel) {
        for (const v1::Capture& cap : state.captures()) {
            if (cap.capture_id() == t.channel->capture_id()) {
                t.capture = cap;
                break;
            }
        }
    }
    return t;
}

} // namespace corvane::tools::cli
