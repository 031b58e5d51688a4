/*
 * Remembers the assistant's own tunes and sets on a stack and takes back the newest by calling a
 * tool with the opposite effect: stop for a tune, set with the old value for a set. The old value
 * comes from a state snapshot, so readState has to run before the change and its result goes to
 * noteSet afterwards. channelValue and gainValue turn that snapshot into the text a later set
 * sends back. An entry leaves the stack once it is undone or found impossible to undo; other tool
 * errors leave it in place.
 */
#include "internal/assistant/Undo.hpp"

#include "internal/assistant/Json.hpp"
#include "internal/assistant/Policy.hpp"
#include "pkg/corvane/Modes.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Frequency.hpp"

#include <google/protobuf/util/json_util.h>

#include <cmath>

namespace corvane::tools::assistant {

namespace v1 = corvane::v1;

namespace {

// Unknown JSON fields are skipped, so a result with more fields than the message still decodes. On
// false, msg may be partly filled.
template <class M> bool decode(const std::string& json, M& msg) {
    google::protobuf::util::JsonParseOptions opts;
    opts.ignore_unknown_fields = true;
    return google::protobuf::util::JsonStringToMessage(json, &msg, opts).ok();
}

// Points into state, so the result is valid only while that state lives unchanged; null when no
// channel has the id.
const v1::Channel* findChannel(const v1::GetStateResponse& state, const std::string& id) {
    for (const auto& c : state.channels()) {
        if (c.channel_id() == id) {
            return &c;
        }
    }
    return nullptr;
}

const v1::Capture* findCapture(const v1::GetStateResponse& state, const std::string& id) {
    for (const auto& c : state.captures()) {
        if (c.capture_id() == id) {
            return &c;
        }
    }
    return nullptr;
}

std::string alreadyStopped(const std::string& channel) {
    return "that channel was already stopped: " + channel + " is gone, so there is nothing to put back on it";
}

} // namespace

std::optional<v1::GetStateResponse> readState(const ToolCaller& call) {
    const ToolResult r = call("get_state", "{}");
    v1::GetStateResponse state;
    if (r.isError || r.json.empty() || !decode(r.json, state)) {
        return std::nullopt;
    }
    return state;
}

// Empty text means the value could not be read: no such channel, no capture for it, or a parameter
// not handled here. noteSet turns that into an entry that cannot be undone. Gain is read by
// gainValue instead, because it belongs to the capture.
std::string channelValue(const v1::GetStateResponse& state, const std::string& channel,
                         const std::string& param) {
    const v1::Channel* c = findChannel(state, channel);
    if (c == nullptr) {
        return {};
    }
    if (param == "bw") {
        return std::to_string(c->bandwidth_hz());
    }
    if (param == "freq") {
        const v1::Capture* cap = findCapture(state, c->capture_id());
        if (cap == nullptr) {
            return {};
        }
        // The absolute frequency is the capture's center plus the channel's signed offset:
        // 100000000 and -200000 give "99800000".
        return std::to_string(static_cast<int64_t>(cap->center_hz()) + c->offset_hz());
    }
    if (param == "mode") {
        return ModeName(c->mode());
    }
    if (param == "squelch") {
        // NaN stands for no squelch level, so it has to be caught before the number is formatted.
        return std::isnan(c->squelch_db()) ? "off" : FormatG(c->squelch_db());
    }
    return {};
}

// Joins the elements as name=value pairs with commas, but a single element on auto makes the whole
// answer "auto". A capture without gains gives empty text, which noteSet treats as unreadable.
std::string gainValue(const v1::Capture& capture) {
    std::string out;
    for (const auto& g : capture.gains()) {
        if (g.auto_()) {
            return "auto";
        }
        if (!out.empty()) {
            out += ',';
        }
        out += g.element() + "=" + FormatG(g.db());
    }
    return out;
}

// Adds an entry only when the result names a channel with an id, since undo has nothing else to
// stop the channel by.
void UndoStack::noteTune(const ToolResult& result) {
    if (result.isError || result.json.empty()) {
        return;
    }
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(result.json);
    } catch (const std::exception&) {
        return;
    }
    if (!doc.is_object() || !doc.contains("channel")) {
        return;
    }
    v1::Channel channel;
    if (!decode(dumpJSON(doc["channel"]), channel) || channel.channel_id().empty()) {
        return;
    }
    v1::Capture capture;
    if (doc.contains("capture") && !decode(dumpJSON(doc["capture"]), capture)) {
        // A capture that does not decode counts as none; clearing it drops fields filled before
        // the failure.
        capture.Clear();
    }
    const int64_t hz = static_cast<int64_t>(capture.center_hz()) + channel.offset_hz();
    UndoEntry e;
    e.tool = "tune";
    e.channel = channel.channel_id();
    // A negative sum is raised to 0 first, because the unsigned cast would wrap it to a huge
    // frequency. The text is only for undo's message.
    e.shown = units::FormatFrequency(static_cast<uint64_t>(std::max<int64_t>(hz, 0)));
    entries_.push_back(std::move(e));
}

void UndoStack::noteSet(const std::optional<v1::GetStateResponse>& before, const nlohmann::json& args,
                        const ToolResult& result) {
    if (result.isError) {
        return;
    }
    std::string param = LowerASCII(textArg(args, "param"));
    // Both aliases are folded into the names channelValue knows; undo later sends the folded name
    // too.
    if (param == "filter") {
        param = "bw";
    } else if (param == "frequency") {
        param = "freq";
    }
    UndoEntry e;
    e.tool = "set";
    e.channel = textArg(args, "channel");
    e.param = param;
    v1::Event event;
    if (before && !result.json.empty() && decode(result.json, event)) {
        if (event.has_channel() && !event.channel().channel_id().empty()) {
            // The id from the result replaces the channel argument, because the lookup in the
            // snapshot compares ids.
            e.channel = event.channel().channel_id();
            e.old = channelValue(*before, e.channel, param);
        } else if (event.has_capture() && param == "gain") {
            if (const v1::Capture* cap = findCapture(*before, event.capture().capture_id())) {
                e.old = gainValue(*cap);
            }
        }
    }
    e.takeOver = boolArg(args, "take_over");
    // The entry is pushed even without an old value, so undo reports this change instead of
    // reaching past it to an older one.
    e.cannot = e.old.empty();
    entries_.push_back(std::move(e));
}

ToolResult UndoStack::undo(const ToolCaller& call) {
    if (entries_.empty()) {
        return {"nothing to undo: the assistant has not tuned or changed a setting in this conversation", "",
                true};
    }
    // A copy, because the entry is still used after pop_back destroys the original.
    const UndoEntry e = entries_.back();
    if (e.cannot) {
        entries_.pop_back();
        return {"cannot undo " + e.param + ": its value before the change could not be read", "", true};
    }
    if (!e.channel.empty()) {
        // If the state cannot be read, the undo goes ahead and the tool call itself shows whether
        // the channel still exists.
        if (const auto state = readState(call); state && findChannel(*state, e.channel) == nullptr) {
            entries_.pop_back();
            return {alreadyStopped(e.channel), "", false};
        }
    }
    ToolResult done;
    std::string said;
    if (e.tool == "tune") {
        done = call("stop", dumpJSON(nlohmann::json{{"channel", e.channel}}));
        said = "undid the tune: stopped channel " + e.channel + " on " + e.shown + ", which it made.";
    } else {
        nlohmann::json args = {{"param", e.param}, {"value", e.old}, {"channel", e.channel}};
        if (e.takeOver) {
            args["take_over"] = true;
        }
        done = call("set", dumpJSON(args));
        said = "undid the " + e.param + " change: put back " + e.old + ".";
    }
    if (done.isError) {
        // Catches a channel that was missing at the call although the check above did not find it
        // gone.
        if (done.text.find("CHANNEL_NOT_FOUND") != std::string::npos) {
            entries_.pop_back();
            return {alreadyStopped(e.channel), "", false};
        }
        // The entry stays on the stack, so another undo tries the same change again.
        return done;
    }
    entries_.pop_back();
    if (!done.text.empty()) {
        said += "\n" + done.text;
    }
    return {said, done.json, false};
}

} // namespace corvane::tools::assistant
