/*
 * Carries out the tune, set and stop tools and adds them to the server's catalogue. Each handler
 * reads its JSON arguments, opens a tuning session over a ToolApp's output buffers, and works
 * through helpers shared with the command line verbs. What those helpers print becomes the text of
 * the result, and a protobuf message becomes its JSON. Unless take_over was sent, checks for
 * disturbing other clients come first, so they have to stay ahead of bringUp, applySet, stopAll
 * and stopChannel. Tune and set finish by passing the capture they worked on to server.touched.
 */
#include "internal/cli/mcp/McpTools.hpp"

#include "internal/cli/mcp/McpRefusals.hpp"
#include "internal/cli/mcp/McpResults.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"
#include "internal/cli/tune/ChannelTargets.hpp"
#include "internal/cli/tune/ParamWrites.hpp"
#include "internal/cli/tune/SetCommand.hpp"
#include "internal/cli/tune/StopCommand.hpp"
#include "internal/cli/tune/TuneCommand.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Frequency.hpp"

#include <cmath>
#include <ostream>

namespace corvane::tools::cli {

namespace {

using mcp::FieldKind;
using mcp::Json;
using mcp::ToolResult;

// Gives resolveTarget the argument name, the accepted forms and a sample call in this tool's JSON
// terms, so that its errors speak of arguments and not of command line flags. The static local is
// built on first use and lives until exit, which keeps the returned reference valid.
const TargetHint& toolSetTarget() {
    static const TargetHint hint{"channel", "channel (an id, a row number from get_state or a frequency)",
                                 "set with {\"param\": \"squelch\", \"value\": \"-40\", \"channel\": \"2\"}"};
    return hint;
}

// The stop counterpart of toolSetTarget: the same channel forms, with a sample call that needs no
// param or value.
const TargetHint& toolStopTarget() {
    static const TargetHint hint{"channel", "channel (an id, a row number from get_state or a frequency)",
                                 "stop with {\"channel\": \"2\"}"};
    return hint;
}

// Words the channel's squelch for the tune summary, rounded to whole dB: -42.4 with measured set
// gives "squelch -42 dBFS (auto)".
std::string squelchWords(const v1::Channel& ch, bool measured) {
    // A level that is infinite or NaN means the squelch is off. Testing it first keeps "inf" or
    // "nan" from reaching the number format.
    if (!std::isfinite(ch.squelch_db())) {
        return "squelch off";
    }
    return strf("squelch %.0f dBFS%s", ch.squelch_db(), measured ? " (auto)" : "");
}

// Turns the arguments into the options of corv tune, claims the radio, then brings the session up.
// The order matters: options that don't parse return before a session is opened, and a refused
// claim returns before bringUp can move anything.
ToolResult runTuneTool(McpServer& server, const Context& ctx, const Json& args) {
    TuneFlags flags = toolTuneFlags(args);
    // The tool is silent unless audio is true, so the flag is inverted here: a call that leaves
    // audio out gets noAudio = true.
    flags.noAudio = !flagArg(args, "audio");
    flags.persistent = flagArg(args, "keep");
    const bool takeOver = flagArg(args, "take_over");
    // take_over is used twice: as the retune flag, which has to be set before toolTuneOptions
    // reads the flags, and again in claimToolRadio below.
    flags.retune = takeOver;
    auto opts = toolTuneOptions(textArg(args, "frequency"), flags);
    if (!opts.ok()) {
        return toolError(opts.error());
    }
    // Declared before the session because callSession is handed *t. Locals are destroyed in
    // reverse order, so the buffers outlive the session that writes to them.
    auto t = server.toolApp();
    auto vs = callSession(ctx, *t);
    if (!vs.ok()) {
        return toolError(vs.error());
    }
    // Made only once vs is known to hold a session, and declared after it, so it is destroyed
    // first, on every return below, while the session still exists.
    SessionCloser closer{*vs};
    // An empty optional means the radio was claimed and the call goes on. A value is the finished
    // failure result, returned unchanged.
    if (auto stop = claimToolRadio(*vs, *opts, takeOver)) {
        return *stop;
    }
    if (MaybeError e = vs->bringUp(ctx, *opts)) {
        return toolError(*e);
    }
    // These notes go to the error buffer. callText puts standard output first, so the client reads
    // them after the "listening to" line although they are written before it.
    for (const std::string* note : {&vs->squelchNote, &vs->failureNote}) {
        if (!note->empty()) {
            t->err << *note << "\n";
        }
    }
    // Capture and Channel are dereferenced without a check, which relies on bringUp having
    // returned no error. Keep these lines below it.
    const v1::Capture& capture = *vs->Session.Capture;
    const v1::Channel& channel = *vs->Session.Channel;
    // A radio that reports no model is named by its device id, so the sentence never has a gap
    // after "on".
    const std::string radio = vs->device.model().empty() ? vs->device.device_id() : vs->device.model();
    t->out << strf("listening to %s %s, %s, on %s: channel %s on capture %s.\n",
                   units::FormatFrequency(opts->freq).c_str(), upperModeName(channel.mode()).c_str(),
                   squelchWords(channel, opts->squelchAuto).c_str(), radio.c_str(),
                   channel.channel_id().c_str(), capture.capture_id().c_str());
    t->out << (opts->persistent ? "kept: it runs on after this server exits; cancel it with 'corv stop'.\n"
                                : "it ends when this server exits; keep: true would leave it running.\n");
    // A null pointer stands for a session with no sink. The key is still passed, matching the
    // Sink|null the tool's description promises.
    const google::protobuf::Message* sink = vs->Session.Sink ? &*vs->Session.Sink : nullptr;
    auto json = composite({{"capture", &capture}, {"channel", &channel}, {"sink", sink}});
    if (!json.ok()) {
        return toolFailure(json.error().message());
    }
    server.touched(capture.capture_id());
    return jsonResult(callText(*t), *json);
}

// Changes one setting and reports the event that confirmed it. The parameter and value are checked
// before a session is opened, the target is resolved against the session's state, and the refusals
// run on that same state before applySet writes.
ToolResult runSetTool(McpServer& server, const Context& ctx, const Json& args) {
    // From here on p->name is used in place of the text the client sent, so the comparison with
    // "freq" below works on the table's own name for the setting.
    const SetParam* p = lookupSetParam(textArg(args, "param"));
    if (p == nullptr) {
        return toolError(unknownParam(textArg(args, "param")));
    }
    // Trimming comes before the empty test, so a value of only spaces is refused with the accepted
    // forms listed instead of being sent on.
    const std::string value(TrimSpace(textArg(args, "value")));
    if (value.empty()) {
        return toolFailure(strf("set %s needs a value (%s)", p->name.c_str(), p->forms.c_str()));
    }
    const bool takeOver = flagArg(args, "take_over");
    auto t = server.toolApp();
    auto vs = callSession(ctx, *t);
    if (!vs.ok()) {
        return toolError(vs.error());
    }
    SessionCloser closer{*vs};
    auto target = resolveTarget(*vs, textArg(args, "channel"), "", toolSetTarget());
    if (!target.ok()) {
        return toolError(target.error());
    }
    // take_over skips both refusals. Without it, the first looks at who else the setting would
    // disturb and the second at whether a new frequency would move the radio.
    if (!takeOver) {
        const auto& state = vs->Session.State;
        auto refusal = refuseSetOthers(state, p->name, target->channel, target->capture, server.clientID());
        // Runs only for freq, and only if the first check found nothing, so the client is given
        // one reason and the ownership refusal wins when both would apply.
        if (!refusal && p->name == "freq") {
            refusal = refuseSetRetune(state, target->channel, target->capture, value);
        }
        if (refusal) {
            return toolFailure(*refusal);
        }
    }
    auto result = applySet(ctx, *vs, p->name, value, target->channel, target->capture, takeOver);
    if (!result.ok()) {
        return toolError(result.error());
    }
    // An ok result can still carry a rejection: the call itself worked but the write was turned
    // down. It must be tested before the confirmation below, which reads result->event as a
    // success. The value and result->hz go along for friendly to word the reason.
    if (result->rejected) {
        return toolFailure("rejected: " + personFacing(vs->friendly(rejectionError(result->rejected->error()),
                                                                    value, result->hz)));
    }
    t->out << confirmLine(t->app.Style, vs->Session.State, p->name, result->stages, result->event,
                          target->channel, target->capture)
           << "\n";
    // The target may hold a capture, a channel or neither. The capture's own id is preferred, then
    // the id recorded on the channel; with neither there is nothing to report.
    if (target->capture) {
        server.touched(target->capture->capture_id());
    } else if (target->channel) {
        server.touched(target->channel->capture_id());
    }
    // protoResult takes the message first and the text second, the reverse of jsonResult in
    // runTuneTool.
    return protoResult(result->event, callText(*t));
}

// Linear search by id, null when the state lists no such capture. The pointer refers into state's
// own list, so it is good only while that state lives and is unchanged.
const v1::Capture* captureByID(const v1::GetStateResponse& state, const std::string& id) {
    for (const v1::Capture& c : state.captures()) {
        if (c.capture_id() == id) {
            return &c;
        }
    }
    return nullptr;
}

// Has three modes: all frees one radio, channel stops one channel, and neither stops the channels
// whose owner is this server. The first two ask about other clients unless take_over is set; the
// third needs no such check because it selects by owner.
ToolResult runStopTool(McpServer& server, const Context& ctx, const Json& args) {
    const bool all = flagArg(args, "all");
    const std::string channel = textArg(args, "channel");
    const std::string device = textArg(args, "device");
    const bool takeOver = flagArg(args, "take_over");
    // Contradictory arguments are turned down before a session is opened. Without this test all
    // would win in the branches below and the named channel would be ignored.
    if (all && !channel.empty()) {
        return toolFailure("all stops every channel on a radio and takes no channel; send one or the other");
    }
    // Otherwise a call with only device would fall through to the last branch and stop this
    // server's channels on every radio.
    if (!device.empty() && !all) {
        return toolFailure("device only goes with all: true; to stop one channel name it with channel");
    }
    auto t = server.toolApp();
    auto vs = callSession(ctx, *t);
    if (!vs.ok()) {
        return toolError(vs.error());
    }
    SessionCloser closer{*vs};
    // A copy, not a reference: the lists walked below, and pointers taken into them, stay fixed
    // whatever happens to the session's State while channels are being stopped.
    const v1::GetStateResponse state = vs->Session.State;
    if (all) {
        auto radio = stopAllDevice(state, device);
        if (!radio.ok()) {
            return toolError(radio.error());
        }
        // Two layers are unwrapped here: the Result was checked above, and has_value tells whether
        // a radio was found. With none there are no listeners to ask about, and stopAll decides
        // the outcome.
        if (!takeOver && radio->has_value()) {
            std::vector<v1::Channel> listeners;
            for (const v1::Channel& ch : state.channels()) {
                // A channel carries no device id in this lookup, so it is matched through its
                // capture: channel to capture_id, capture to device_id. One whose capture isn't
                // listed is left out of the listeners.
                const v1::Capture* c = captureByID(state, ch.capture_id());
                if (c != nullptr && c->device_id() == (*radio)->device_id()) {
                    listeners.push_back(ch);
                }
            }
            // All channels on the radio are passed in, this server's own included; clientID lets
            // othersChannels tell them apart.
            if (auto refusal = othersChannels(state, listeners, server.clientID(),
                                              "Freeing the radio silences whoever is listening there",
                                              "free the radio")) {
                return toolFailure(*refusal);
            }
        }
        if (MaybeError e = stopAll(ctx, *vs, device)) {
            return toolError(*e);
        }
    } else if (!channel.empty()) {
        auto target = resolveTarget(*vs, channel, "", toolStopTarget());
        if (!target.ok()) {
            return toolError(target.error());
        }
        if (!takeOver && target->channel) {
            if (auto refusal = othersChannels(state, {*target->channel}, server.clientID(),
                                              "Stopping it silences whoever is listening", "stop it")) {
                return toolFailure(*refusal);
            }
        }
        if (MaybeError e = stopChannel(ctx, *vs, target->channel, target->capture)) {
            return toolError(*e);
        }
    } else {
        std::vector<v1::Channel> mine;
        for (const v1::Channel& ch : state.channels()) {
            // has_owner comes first because an unset protobuf message reads as a default one with
            // an empty client_id, which would make a missing owner look like a real value.
            if (ch.has_owner() && ch.owner().client_id() == server.clientID()) {
                mine.push_back(ch);
            }
        }
        // Nothing to stop is reported as a failure with the alternatives spelled out, so the
        // client can't mistake it for channels having been stopped.
        if (mine.empty()) {
            return toolFailure("this server has made no channels; name one with channel (get_state lists "
                               "them), or all: true frees a radio");
        }
        // Stops one after another. An error ends the loop at once, and channels already stopped by
        // then stay stopped.
        for (const v1::Channel& ch : mine) {
            std::optional<v1::Capture> capture;
            // Looks in the session's current State, not the copy taken above, and copies the
            // capture out so that no pointer into State is held across stopChannel. If the capture
            // is no longer listed, the optional stays empty.
            if (const v1::Capture* c = captureByID(vs->Session.State, ch.capture_id())) {
                capture = *c;
            }
            if (MaybeError e = stopChannel(ctx, *vs, ch, capture)) {
                return toolError(*e);
            }
        }
    }
    return protoResult(v1::Empty(), callText(*t));
}

// Builds the help for set's value argument from the setParams table, one line per setting, so a
// setting added there shows up here too.
std::string setValueHelp() {
    std::string lines;
    for (const SetParam& p : setParams()) {
        std::string name = p.name;
        // Pads names to eight characters to line up the help: "bw" gains six spaces, "squelch"
        // one. The max keeps a longer name whole, since resize would otherwise cut it.
        name.resize(std::max<size_t>(name.size(), 8), ' ');
        lines += "  " + name + " " + p.help;
        // The forms are added only where the help doesn't already hold them. Gain is left out
        // because the closing paragraph describes its forms.
        if (!p.formsInHelp && p.name != "gain") {
            lines += " (" + p.forms + ")";
        }
        lines += "\n";
    }
    return "the new value, as 'corv set' takes it for each setting:\n" + lines +
           "(gain: receiver gain: auto, dB such as 30 for the first stage, or stages such as LNA=0,VGA=20 "
           "(corv help gain))";
}

} // namespace

// The field names below are the keys the handlers look up, so renaming one means changing both
// sides. No tool here passes a bound, so addTool receives an empty function for it.
void registerControlTools(McpServer& server) {
    addTool(
        server, "tune", mcp::Hints::Change,
        "Tune a radio to a frequency, a preset or a plan channel such as wx3, marine16 or cb19, and open a "
        "channel there, the way 'corv tune' does: the mode is chosen from the band unless given, and the "
        "squelch is measured from the noise floor for voice modes. Refuses to move a radio other channels "
        "are listening on and says who, unless take_over is true. The channel ends when this server exits "
        "unless keep is true. Returns {capture: Capture, channel: Channel, sink: Sink|null}; the text lists "
        "the decisions made.",
        {
            {"frequency", FieldKind::Text,
             "where to listen: a frequency (a bare number is MHz: 146.52; units are exact: 1010k, 146520000) "
             "or a preset name such as noaa, calling or ch1, or a plan channel such as wx3, marine16 or cb19",
             false},
            {"mode", FieldKind::Text,
             "how to decode: nfm, wfm, am, usb, lsb, cw, raw; fm or ssb pick by frequency (default: chosen "
             "from the band)"},
            {"bandwidth", FieldKind::Text,
             "channel width: a bare number is kHz (12.5), or 200k, 12500 (default: the mode's usual width)"},
            {"squelch", FieldKind::Text,
             "mute below this level: auto (measured from the noise floor; the default for nfm and am), off, "
             "or dBFS such as -40"},
            {"gain", FieldKind::Text, gainHelp("; default: leave the radio's setting")},
            {"device", FieldKind::Text,
             "which radio: an id (dev_...), id prefix or row number from list_devices (default: the first "
             "real radio)"},
            {"audio", FieldKind::Flag,
             "also play the channel through the speakers of the machine the daemon runs on (default: false)"},
            {"keep", FieldKind::Flag,
             "leave the channel running after this server exits (default: false; the channel ends with the "
             "agent's session)"},
            {"take_over", FieldKind::Flag,
             "move the radio even when other channels are listening on it; they fall silent (default: false, "
             "refuse and say who is listening). Send it only after a refusal named who is listening and "
             "taking the radio from them is the intent"},
        },
        runTuneTool);

    // setValueHelp runs once, during registration, and its text is then fixed for this catalogue
    // entry. The refusals described here are the two checks in runSetTool and need to be kept in
    // step with them.
    addTool(server, "set", mcp::Hints::Change,
            "Change one setting of a channel that is running and report the value the radio applied "
            "(ParamWrite, confirmed by the daemon's event; corv set). param is one of corv set's settings: "
            "freq, mode, bw, squelch, gain, volume. The channel is the only active one, else the one an "
            "agent made when exactly one is, else the one channel names. Refused, naming what it would "
            "disturb, unless take_over is true: any setting of a channel another client made; a gain while "
            "another client's channel is on the radio (gain belongs to the radio and moves every channel on "
            "it); a freq outside what the radio is tuned to while other channels listen on it or a recording "
            "runs on it (the recording would get a gap). Returns the Event that confirmed the write, the "
            "shape 'corv set --json' prints; the text is the line corv set prints.",
            {
                {"param", FieldKind::Text,
                 "which setting: freq (or frequency), mode, bw (or filter), squelch, gain, volume", false},
                {"value", FieldKind::Text, setValueHelp(), false},
                {"channel", FieldKind::Text,
                 "which channel: an id (chan_...), id prefix, row number from get_state or frequency "
                 "(default: the only active one, else the only one an agent made)"},
                {"take_over", FieldKind::Flag,
                 "change another client's channel, set a gain under another client's channel, or move the "
                 "radio for a freq when other channels listen on it or a recording runs on it (the recording "
                 "logs the gap) (default: false, refuse and say what would be disturbed). Send it only after "
                 "such a refusal"},
            },
            runSetTool);

    // The defaults described here mirror the branch order in runStopTool: all first, then channel,
    // then this server's own channels when both are absent.
    addTool(server, "stop", mcp::Hints::Change,
            "Stop channels (Control.DestroyChannel; corv stop). With no arguments it stops every channel "
            "this server made; channel names one (an id, id prefix, row number from get_state or a "
            "frequency); all: true stops every channel on one radio and frees it, as 'corv stop all'. A "
            "channel another client made is refused, naming its owner, unless take_over is true. Returns "
            "Empty, as 'corv stop --json' prints; the text says what stopped.",
            {
                {"channel", FieldKind::Text,
                 "which channel: an id (chan_...), id prefix, row number from get_state or frequency "
                 "(default: every channel this server made)"},
                {"all", FieldKind::Flag,
                 "stop every channel on one radio and the capture that holds it, so the radio is free, as "
                 "'corv stop all' (default: false)"},
                {"device", FieldKind::Text,
                 "with all: which radio, when several are in use (an id, id prefix or row number from "
                 "list_devices)"},
                {"take_over", FieldKind::Flag,
                 "stop channels another client made, which falls silent (default: false, refuse and say "
                 "whose they are). Send it only after a refusal named them"},
            },
            runStopTool);
}

} // namespace corvane::tools::cli
