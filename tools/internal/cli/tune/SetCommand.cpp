/*
 * Carries corv set from its words to the printed result. The command closure checks the words
 * before it opens a session, resolves a channel and capture, and then shows the settings or passes
 * one parameter and value to runSet. After the write, confirmLine renders the parameter twice
 * through the same function, once from the messages held before the set and once from the
 * session's snapshot, so old and new values are worded alike. Parameter names are compared as
 * exact strings throughout, which is why the closure swaps the typed name for the table's own.
 */
#include "internal/cli/tune/SetCommand.hpp"

#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"
#include "internal/cli/tune/ChannelTargets.hpp"
#include "internal/cli/tune/SettingsDisplay.hpp"
#include "pkg/units/Frequency.hpp"

#include <ostream>
#include <strings.h>

namespace corvane::tools::cli {

namespace {

// Linear search that returns a pointer into the list, so the result is good only while the list is
// not changed; nullptr when no item has the id.
template <class T>
const T* byID(const google::protobuf::RepeatedPtrField<T>& list, const std::string& id,
              std::string (*key)(const T&)) {
    for (const T& item : list) {
        if (key(item) == id) {
            return &item;
        }
    }
    return nullptr;
}
std::string channelKey(const v1::Channel& c) {
    return c.channel_id();
}
std::string captureKey(const v1::Capture& c) {
    return c.capture_id();
}

// The confirm line already prints "gain" as its label. Five characters go, the word and its space:
// "gain 30" becomes "30".
std::string withoutGainWord(std::string words) {
    if (words.starts_with("gain ")) {
        words.erase(0, 5);
    }
    return words;
}

const char* kSetLong =
    "set changes one setting of the channel that is playing, or of the radio under it, and reports\n"
    "the value the radio actually applied. With no arguments it shows the current settings.\n"
    "\n"
    "Parameters:\n";

const char* kSetChoosing =
    "\n\n"
    "The channel is the only active one; among several, the one a corv command made when exactly\n"
    "one is; otherwise name it with --channel: an id, id prefix, row number from 'corv state' or a\n"
    "frequency. --capture targets a capture directly, for freq and gain. More: corv help squelch,\n"
    "modes, gain.";

const char* kSetExamples =
    "  corv set                      # show the current settings\n"
    "  corv set squelch -45          # mute below -45 dBFS\n"
    "  corv set squelch auto         # measure the noise floor and sit 10 dB above it\n"
    "  corv set gain 30\n"
    "  corv set gain LNA=0,VGA=20    # two stages of a HackRF\n"
    "  corv set freq 146.62\n"
    "  corv set volume 50%\n"
    "  corv set mode am --channel 2";

// With no comma, find returns npos and substr then yields the whole text, so a parameter with a
// single form works too.
std::string firstForm(const SetParam& p) {
    return p.forms.substr(0, p.forms.find(','));
}

} // namespace

// No stages means the whole capture; otherwise the named stages are collected in the order given.
// An empty string means there is nothing to show, and a single name that the capture does not list
// is enough to cause it.
std::string setGainWords(const v1::Capture* capture, const std::vector<std::string>& stages,
                         const GainElements& elements) {
    if (capture == nullptr) {
        return "";
    }
    GainStates states;
    if (stages.empty()) {
        states = capture->gains();
    } else {
        for (const std::string& name : stages) {
            const v1::GainState* found = nullptr;
            for (const v1::GainState& g : capture->gains()) {
                // Case is ignored, so "lna" finds "LNA"; the copied state keeps the capture's own
                // spelling.
                if (strcasecmp(g.element().c_str(), name.c_str()) == 0) {
                    found = &g;
                }
            }
            if (found == nullptr) {
                return "";
            }
            *states.Add() = *found;
        }
    }
    if (states.empty()) {
        return "";
    }
    // One stage out of several is shown with its element name, so that its level is not taken for
    // the gain of the whole radio.
    if (capture->gains_size() >= 2 && stages.size() == 1) {
        const v1::GainState& g = states.Get(0);
        return g.element() + " " + stageLevel(g, gainElement(elements, g.element()));
    }
    return withoutGainWord(stageGainWords(states, elements));
}

// A null snapshot marks the "before" call from confirmLine. An empty first string means the value
// is not known from these inputs, and confirmLine then leaves out the old value.
std::pair<std::string, std::string> setValue(const std::string& param, const std::vector<std::string>& stages,
                                             const GainElements& elements, const v1::Event& event,
                                             const v1::Channel* channel, const v1::Capture* capture,
                                             const v1::GetStateResponse* snapshot) {
    if (param == "bw") {
        return {units::FormatFrequency(channel ? channel->bandwidth_hz() : 0), "bandwidth"};
    }
    if (param == "freq") {
        if (channel == nullptr) {
            return {units::FormatFrequency(capture ? capture->center_hz() : 0), "frequency"};
        }
        if (capture != nullptr) {
            // The offset can be negative, so the sum is made in signed arithmetic: a centre of
            // 146800000 with offset -180000 gives 146620000. A sum below zero becomes 0 instead of
            // wrapping to a huge unsigned number.
            const int64_t hz = static_cast<int64_t>(capture->center_hz()) + channel->offset_hz();
            return {units::FormatFrequency(hz > 0 ? static_cast<uint64_t>(hz) : 0), "frequency"};
        }
        // With no capture the centre is unknown here, so the label comes from the snapshot; the
        // "before" call has none and gets an empty string.
        return {snapshot ? channelFreqLabel(*snapshot, *channel) : "", "frequency"};
    }
    if (param == "gain") {
        return {setGainWords(capture, stages, elements), "gain"};
    }
    if (param == "mode") {
        return {channel ? upperModeName(channel->mode()) : "", "mode"};
    }
    if (param == "volume") {
        // The volume is read from the event's sink, which describes the state after the set. The
        // "before" call therefore returns nothing, and the line reads "→ 50%" for a volume of 0.5.
        if (event.has_sink() && snapshot != nullptr) {
            return {strf("%.0f%%", event.sink().system_audio().volume() * 100), "volume"};
        }
        return {"", "volume"};
    }
    if (param == "squelch") {
        return {channel ? squelchWords(*channel) : "", "squelch"};
    }
    // A parameter without a case of its own gives "applied" both before and after, which
    // confirmLine prints as just "→ applied".
    return {"applied", param};
}

// Gain is a property of the radio, so it is scoped to the radio even when a channel was resolved.
// For a channel, the scope leaves out whatever the value already says: freq omits the frequency
// and mode omits the mode.
std::string setScope(const ui::Style& style, const v1::GetStateResponse& snapshot, const std::string& param,
                     const std::vector<std::string>&, const v1::Channel* channel,
                     const v1::Capture* capture) {
    if (channel == nullptr || param == "gain") {
        std::string what;
        // A radio with exactly one gain stage is identified by that stage's name; otherwise the
        // capture id is used.
        if (param == "gain" && capture != nullptr && capture->gains_size() == 1) {
            what = capture->gains(0).element();
        } else if (capture != nullptr) {
            what = capture->capture_id();
        }
        return style.Label("the radio") + (what.empty() ? "" : style.Muted(" (" + what + ")"));
    }
    const std::string row = strf("channel %d", channelRow(snapshot, channel->channel_id()));
    const std::string mode = upperModeName(channel->mode());
    if (param == "freq") {
        return style.Muted(row) + " (" + mode + ")";
    }
    const std::string freq = channelFreqLabel(snapshot, *channel);
    if (param == "mode") {
        return freq + style.Muted(" (" + row + ")");
    }
    return freq + " " + mode + style.Muted(" (" + row + ")");
}

std::string confirmLine(const ui::Style& style, const v1::GetStateResponse& snapshot,
                        const std::string& param, const std::vector<std::string>& stages,
                        const v1::Event& event, const std::optional<v1::Channel>& channel,
                        const std::optional<v1::Capture>& capture) {
    const v1::Capture* oldCap = capture ? &*capture : nullptr;
    const v1::DeviceDescriptor* device = captureDevice(snapshot, oldCap);
    // elements is a reference, so the empty fallback needs a named object that lives as long as it
    // does.
    const GainElements none;
    const GainElements& elements = device ? device->gain_elements() : none;
    const v1::Channel* oldCh = channel ? &*channel : nullptr;
    const std::string was = setValue(param, stages, elements, event, oldCh, oldCap, nullptr).first;
    const v1::Channel* ch = oldCh;
    const v1::Capture* cap = oldCap;
    if (ch != nullptr) {
        // The snapshot's entry holds the values after the set. If the channel is no longer listed,
        // the earlier message stays in use; the capture below is treated the same way.
        if (const v1::Channel* listed = byID(snapshot.channels(), ch->channel_id(), channelKey)) {
            ch = listed;
        }
    }
    if (cap != nullptr) {
        if (const v1::Capture* listed = byID(snapshot.captures(), cap->capture_id(), captureKey)) {
            cap = listed;
        }
    }
    const auto [now, label] = setValue(param, stages, elements, event, ch, cap, &snapshot);
    std::string change = "→ " + now;
    // An unknown or unchanged old value is dropped: -40 dBFS to -45 dBFS prints both, while
    // setting -45 dBFS again prints only "→ -45 dBFS".
    if (!was.empty() && was != now) {
        change = style.Muted(was) + " → " + now;
    }
    return style.Label(label.empty() ? param : label) + " " + change + " on " +
           setScope(style, snapshot, param, stages, ch, cap);
}

// Failure comes in two kinds: applySet itself may fail, or it may succeed and carry a rejection in
// its result. Both end as an error here, but only the second has an event to print.
MaybeError runSet(const Context& ctx, VerbSession& vs, const std::string& param, const std::string& value,
                  const std::optional<v1::Channel>& channel, const std::optional<v1::Capture>& capture,
                  bool retune) {
    auto result = applySet(ctx, vs, param, value, channel, capture, retune);
    if (!result) {
        return result.error();
    }
    const App& app = *vs.app;
    if (app.JSON) {
        // The event is printed even for a rejection, so a script gets the details on standard
        // output and the failure from the exit code.
        if (MaybeError e = app.printJSON(result->event)) {
            return e;
        }
        if (result->rejected) {
            return Error::exit(kExitFailure, "", rejectionError(result->rejected->error()));
        }
        return std::nullopt;
    }
    if (result->rejected) {
        // The typed value and the frequency from the result go along so that the refusal can be
        // worded around what was asked for.
        return Error::wrap("rejected: %w",
                           vs.friendly(rejectionError(result->rejected->error()), value, result->hz));
    }
    *app.Stdout << confirmLine(app.Style, vs.Session.State, param, result->stages, result->event, channel,
                               capture)
                << "\n";
    app.Stdout->flush();
    return std::nullopt;
}

CommandPtr newSetCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "set [parameter value]";
    c->Short = "Adjust what is playing, while it plays";
    c->Long = std::string(kSetLong) + setParamList() + kSetChoosing;
    c->Example = kSetExamples;
    c->GroupID = "adjusting";
    c->Args = ArbitraryArgs();
    struct Flags {
        std::string channel, capture;
        bool retune = false;
    };
    // The flag definitions keep raw pointers into this object, and the closure's shared copy keeps
    // it alive after this function returns. app is captured by reference and must outlive the
    // command.
    auto flags = std::make_shared<Flags>();
    c->AddFlag(textFlag("channel", &flags->channel,
                        "which channel: an id (chan_...), id prefix, row number from 'corv state' or "
                        "frequency, e.g. --channel 146.62 (default: the active one)"));
    c->AddFlag(textFlag("capture", &flags->capture,
                        "which capture (a radio tuned to a band), for freq and gain: id, prefix, row number "
                        "or frequency (default: the channel's)"));
    c->AddFlag(boolFlag("retune", &flags->retune,
                        "move the radio even when a recording is running on it (the recording logs the gap); "
                        "without it set freq refuses and names the job"));
    c->Run = [&app, flags](const Context& ctx, Command&, const std::vector<std::string>& args) -> MaybeError {
        std::vector<std::string> words = args;
        // A lone parameter name is an error, not a query; the message lists the accepted forms and
        // builds an example from the first one. This and the checks below run before openSession,
        // so a mistyped command needs no daemon.
        if (words.size() == 1) {
            const SetParam* p = lookupSetParam(words[0]);
            if (p == nullptr) {
                return unknownParam(words[0]);
            }
            return Error::exit(kExitUsage, strf("set %s needs a value (%s): corv set %s %s", p->name.c_str(),
                                                p->forms.c_str(), p->name.c_str(), firstForm(*p).c_str()));
        }
        if (words.size() > 2) {
            return Error::exit(kExitUsage,
                               strf("set takes one parameter and one value, got %d words; e.g. corv "
                                    "set squelch -40",
                                    static_cast<int>(words.size())));
        }
        if (words.size() == 2) {
            const SetParam* p = lookupSetParam(words[0]);
            if (p == nullptr) {
                return unknownParam(words[0]);
            }
            // The later steps compare against the table's name; another accepted spelling left in
            // place would miss the cases in setValue.
            words[0] = p->name;
        }
        auto vs = openSession(ctx, app);
        if (!vs) {
            return vs.error();
        }
        // Declared after vs, so it is destroyed first, while the session it refers to still
        // exists.
        SessionCloser closer{*vs};
        // Resolved before the empty case is handled, so --channel and --capture also choose what a
        // bare corv set shows.
        auto target = resolveTarget(*vs, flags->channel, flags->capture, setTarget());
        if (!target) {
            return target.error();
        }
        if (words.empty()) {
            return showSettings(*vs, target->channel, target->capture);
        }
        return runSet(ctx, *vs, words[0], words[1], target->channel, target->capture, flags->retune);
    };
    return c;
}

} // namespace corvane::tools::cli
