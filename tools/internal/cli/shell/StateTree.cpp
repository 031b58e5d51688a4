/*
 * Draws a state snapshot as an indented text tree of devices, captures, channels and sinks.
 * stateNodes first files the objects by parent id, then builds nodes from the devices down, taking
 * each group of children out of the index as it is placed. Whatever is still indexed afterwards
 * has no listed parent and becomes an orphan. renderStateTree then writes the nodes recursively,
 * wrapping to the style's width, and adds the playbacks last.
 */
#include "internal/cli/shell/StateTree.hpp"

#include "internal/cli/shell/DeviceTable.hpp"
#include "internal/cli/shell/parser/Output.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"
#include "internal/ui/Width.hpp"
#include "pkg/corvane/Modes.hpp"
#include "pkg/corvane/Selectors.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Frequency.hpp"

#include <cstdio>
#include <unordered_map>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

namespace {

// Objects filed by the id of what they hang under, in snapshot order within a key.
template <class T> using Index = std::unordered_map<std::string, std::vector<const T*>>;

// The indexes hold pointers into the snapshot, which must stay alive and unchanged while they are
// used.
struct Indexes {
    Index<v1::Capture> captures; // by device id
    Index<v1::Channel> channels; // by capture id
    Index<v1::Sink> sinks;       // by channel id
};

// The entries under key, which is removed from the index.
template <class T> std::vector<const T*> take(Index<T>& index, const std::string& key) {
    // Taking a group out means it is placed once: if two parents share an id, the first gets the
    // children and the second none. What is left over marks the orphans.
    auto it = index.find(key);
    if (it == index.end()) {
        return {};
    }
    // The vector is moved out before erase, which destroys the map entry it lived in.
    std::vector<const T*> out = std::move(it->second);
    index.erase(it);
    return out;
}

treeNode channelWithSinks(const ui::Style& style, const v1::Channel& ch, const v1::GetStateResponse& state,
                          Indexes& ix) {
    treeNode node = channelNode(style, ch, state);
    // A channel's sinks are taken here whether it hangs under a capture or is an orphan itself, so
    // they are not listed again on their own.
    for (const v1::Sink* s : take(ix.sinks, ch.channel_id())) {
        node.kids.push_back(sinkNode(style, *s));
    }
    return node;
}

treeNode captureWithChannels(const ui::Style& style, const v1::Capture& cap,
                             const v1::GetStateResponse& state, Indexes& ix) {
    treeNode node = captureNode(style, cap, deviceGainElements(state, cap));
    for (const v1::Channel* ch : take(ix.channels, cap.capture_id())) {
        node.kids.push_back(channelWithSinks(style, *ch, state, ix));
    }
    return node;
}

std::string muted(const ui::Style& style, const std::string& text) {
    return style.Muted(text);
}

} // namespace

const GainElements& deviceGainElements(const v1::GetStateResponse& state, const v1::Capture& capture) {
    // The function returns a reference, so the empty answer needs static storage. A found list
    // belongs to state and is valid only as long as state is.
    static const GainElements none;
    for (const auto& d : state.devices()) {
        if (d.device_id() == capture.device_id()) {
            return d.gain_elements();
        }
    }
    return none;
}

std::string deviceStateWords(const v1::DeviceDescriptor& device) {
    return stateWord(deviceStateName(device.state())) + (heldExternally(device) ? " (other program)" : "");
}

std::string clockPhrase(int64_t seconds) {
    char buf[48];
    // Minutes are not split into hours: 125 seconds gives "2:05" and 3725 gives "62:05".
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return buf;
}

std::string playbackPosition(const v1::Playback* playback) {
    // A null playback is read as an empty message, which gives "0:00 / 0:00".
    const v1::Playback none;
    const v1::Playback& p = playback != nullptr ? *playback : none;
    // A rate of 0 would divide by zero, so 1 stands in for it. At 48000 samples per second,
    // position 6000000 of 12000000 gives "2:05 / 4:10", with part seconds cut off.
    const double rate = p.sample_rate() == 0 ? 1.0 : static_cast<double>(p.sample_rate());
    const auto seconds = [rate](uint64_t samples) {
        return static_cast<int64_t>(static_cast<double>(samples) / rate);
    };
    return clockPhrase(seconds(p.position())) + " / " + clockPhrase(seconds(p.samples()));
}

std::pair<std::string, std::string> sinkStrings(const v1::Sink& sink) {
    switch (sink.kind_case()) {
    case v1::Sink::kSystemAudio: {
        const auto& a = sink.system_audio();
        const std::string detail =
            "volume " + FormatFixed(a.has_volume() ? a.volume() : 1.0, 2) + " " + a.audio_device_uid();
        return {"system_audio", std::string(TrimSpace(detail))};
    }
    case v1::Sink::kStream:
        return {"stream", std::string(TrimSpace(sink.stream().stream_id()))};
    case v1::Sink::kFile: {
        const std::string kind = v1::FileSinkKind_Name(sink.file().kind());
        // Protobuf has no name for an enum value it does not know, so the number is shown instead.
        const std::string detail =
            (kind.empty() ? std::to_string(sink.file().kind()) : kind) + " " + sink.file().resource_uri();
        return {"file", std::string(TrimSpace(detail))};
    }
    default:
        return {"?", ""};
    }
}

std::string treeFreqLabel(const v1::GetStateResponse& state, const v1::Channel& channel) {
    // The label is worked out only when the channel's capture is in the snapshot. An orphan
    // channel gets "-".
    for (const auto& c : state.captures()) {
        if (c.capture_id() == channel.capture_id()) {
            return channelFreqLabel(state, channel);
        }
    }
    return "-";
}

treeNode deviceNode(const ui::Style& style, const v1::DeviceDescriptor& d) {
    treeNode n;
    // The head holds what the first line shows, here the model or, without one, the device id. The
    // detail parts go on lines of their own below it.
    n.head = {d.model().empty() ? d.device_id() : d.model(), muted(style, d.driver()),
              inkState(style, deviceStateWords(d))};
    n.detail.push_back(muted(style, "device " + d.device_id()));
    if (!d.serial().empty()) {
        n.detail.push_back(muted(style, "serial " + d.serial()));
    }
    const std::string ranges = rangesPhrase(d.tuning_ranges());
    n.detail.push_back(muted(style, "tunes " + (ranges.empty() ? style.glyphs().Absent : ranges)));
    return n;
}

treeNode captureNode(const ui::Style& style, const v1::Capture& c, const GainElements& elements) {
    treeNode n;
    n.head = {units::FormatFrequency(c.center_hz()), ratesString(c.sample_rate()),
              inkState(style, stateWord(captureStateName(c.state())))};
    // Without gains no part is added, so the head ends with the state.
    if (!c.gains().empty()) {
        n.head.push_back(stageGainWords(c.gains(), elements));
    }
    n.detail.push_back(muted(style, "capture " + c.capture_id()));
    if (c.has_created_by()) {
        n.detail.push_back(muted(style, "by " + clientLabel(c.created_by())));
    }
    return n;
}

treeNode channelNode(const ui::Style& style, const v1::Channel& ch, const v1::GetStateResponse& state) {
    treeNode n;
    n.head = {treeFreqLabel(state, ch) + " " + upperModeName(ch.mode()),
              "bw " + formatBandwidth(ch.bandwidth_hz()), "squelch " + channelSquelch(&ch),
              inkState(style, stateWord(channelStateName(ch.state())))};
    n.detail = {muted(style, "channel " + ch.channel_id()),
                muted(style, "offset " + formatOffset(ch.offset_hz()))};
    if (ch.persistent()) {
        n.detail.push_back(muted(style, "persistent"));
    }
    if (ch.has_owner()) {
        n.detail.push_back(muted(style, "by " + clientLabel(ch.owner())));
    }
    return n;
}

treeNode sinkNode(const ui::Style& style, const v1::Sink& s) {
    auto [kind, detail] = sinkStrings(s);
    treeNode n;
    n.head.push_back(kind);
    // An unknown sink kind has no detail, so its head is just "?".
    if (!detail.empty()) {
        n.head.push_back(detail);
    }
    n.detail.push_back(muted(style, "sink " + s.sink_id()));
    return n;
}

stateForest stateNodes(const ui::Style& style, const v1::GetStateResponse& state) {
    // All three indexes are filled before any node is built, because building a capture also takes
    // its channels and their sinks.
    Indexes ix;
    for (const auto& c : state.captures()) {
        ix.captures[c.device_id()].push_back(&c);
    }
    for (const auto& ch : state.channels()) {
        ix.channels[ch.capture_id()].push_back(&ch);
    }
    for (const auto& s : state.sinks()) {
        ix.sinks[s.channel_id()].push_back(&s);
    }
    stateForest f;
    for (const auto& d : state.devices()) {
        treeNode node = deviceNode(style, d);
        for (const v1::Capture* c : take(ix.captures, d.device_id())) {
            node.kids.push_back(captureWithChannels(style, *c, state, ix));
        }
        f.roots.push_back(std::move(node));
    }
    // An orphan level's own key stays in its index, so every object under a missing parent is listed.
    for (const auto& c : state.captures()) {
        if (ix.captures.count(c.device_id()) != 0) {
            f.orphans.push_back(captureWithChannels(style, c, state, ix));
        }
    }
    for (const auto& ch : state.channels()) {
        if (ix.channels.count(ch.capture_id()) != 0) {
            f.orphans.push_back(channelWithSinks(style, ch, state, ix));
        }
    }
    for (const auto& s : state.sinks()) {
        if (ix.sinks.count(s.channel_id()) != 0) {
            f.orphans.push_back(sinkNode(style, s));
        }
    }
    return f;
}

std::string mutedGlyphs(const ui::Style& style, const std::string& text) {
    // Blank or empty text has nothing to colour, so it is returned without ink codes.
    if (text.find_first_not_of(' ') == std::string::npos) {
        return text;
    }
    return style.Muted(text);
}

void writeSegments(std::string& out, const std::string& first, const std::string& next,
                   const std::vector<std::string>& segments, int width) {
    // Segments are joined by two blanks and a line breaks only between them, so one segment wider
    // than the terminal still overflows. With a prefix of 4, a width of 30 and three segments of
    // 10, used goes 14, 26, 38; the third moves to a new line and used becomes 14 again.
    bool wrote = false;
    int used = 0;
    for (const std::string& seg : segments) {
        if (seg.empty()) {
            continue;
        }
        // Widths are measured with ui::Visible, not size(), because segments can carry ink codes
        // that take no columns.
        const int w = ui::Visible(seg);
        if (!wrote) {
            out += first;
            out += seg;
            used = ui::Visible(first) + w;
            wrote = true;
            continue;
        }
        used += w + 2;
        // A width of 0 or less turns wrapping off.
        if (width > 0 && used > width) {
            out += '\n';
            out += next;
            out += seg;
            used = ui::Visible(next) + w;
        } else {
            out += "  ";
            out += seg;
        }
    }
    // When all segments are empty nothing is written, not even a newline.
    if (wrote) {
        out += '\n';
    }
}

void writeNode(std::string& out, const ui::Style& style, const treeNode& node, const std::string& prefix,
               const std::string& branch, const std::string& continuation) {
    // The branch is drawn once, on the node's first line. Wrapped lines, details and children use
    // the continuation, which keeps the trunks of outer levels running down past them.
    const std::string first = prefix + mutedGlyphs(style, branch);
    const std::string next = prefix + mutedGlyphs(style, continuation);
    writeSegments(out, first, next, node.head, style.width);
    if (!node.detail.empty()) {
        writeSegments(out, next, next, node.detail, style.width);
    }
    // The children's prefix is this node's continuation, so each level adds its own columns.
    // writeNodes calls back into writeNode until a node has no children, where its loop does
    // nothing.
    writeNodes(out, style, node.kids, next);
}

void writeNodes(std::string& out, const ui::Style& style, const std::vector<treeNode>& nodes,
                const std::string& prefix) {
    const ui::Glyphs& g = style.glyphs();
    const std::string branch = g.TreeBranch + " ";
    const std::string trunk = g.TreeTrunk + "  ";
    const std::string last = g.TreeLast + " ";
    // Below the last child no trunk is drawn. The blanks match the visible width of the last-child
    // glyph plus its space, so that child's details line up with its head.
    const std::string lastContinuation(static_cast<size_t>(ui::Visible(g.TreeLast) + 1), ' ');
    for (size_t i = 0; i < nodes.size(); ++i) {
        const bool isLast = i + 1 == nodes.size();
        writeNode(out, style, nodes[i], prefix, isLast ? last : branch, isLast ? lastContinuation : trunk);
    }
}

void writePlaybacks(std::string& out, const ui::Style& style, const v1::GetStateResponse& state) {
    if (state.playbacks().empty()) {
        return;
    }
    out += "\n" + style.Muted("playing through the daemon's audio") + "\n";
    for (const auto& p : state.playbacks()) {
        // Null stands for an unknown client; reading created_by() when it is unset would give an
        // empty message instead.
        const v1::ClientInfo* by = p.has_created_by() ? &p.created_by() : nullptr;
        out += "  " + playbackPosition(&p) + (p.paused() ? ", paused" : "") + "  " + p.resource_uri() + "  " +
               style.Muted(clientString(by)) + "\n";
    }
}

std::string renderStateTree(const ui::Style& style, const v1::GetStateResponse& state) {
    const stateForest f = stateNodes(style, state);
    if (f.roots.empty() && f.orphans.empty()) {
        return "nothing running (no devices, captures or channels)\n\n" + style.Label("Next:") + "\n  " +
               style.Pad(style.Cmd("corv devices"), 28) + " " +
               style.Muted("look for a radio the daemon can see") + "\n";
    }
    std::string out;
    // About two lines per node: growing the text step by step cost more than drawing it.
    out.reserve(256 *
                static_cast<size_t>(state.devices_size() + state.captures_size() + state.channels_size() +
                                    state.sinks_size() + state.playbacks_size() + 1));
    for (size_t i = 0; i < f.roots.size(); ++i) {
        if (i > 0) {
            out += '\n';
        }
        // A root has no branch glyph, so its head starts at the left edge and its details and
        // children are indented by two blanks.
        writeNode(out, style, f.roots[i], "", "", "  ");
    }
    if (!f.orphans.empty()) {
        out += "\n" + style.Muted("not attached to a listed device") + "\n";
        // Orphans are drawn as children under the heading, with branch glyphs, since they have no
        // device node to hang from.
        writeNodes(out, style, f.orphans, "  ");
    }
    writePlaybacks(out, style, state);
    return out;
}

} // namespace corvane::tools::cli
