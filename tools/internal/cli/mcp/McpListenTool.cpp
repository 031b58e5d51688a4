/*
 * Listens on one channel for a bounded time and reports the transmissions, levels and tone.
 * runListenSummary checks the arguments, opens a session, and either claims a radio for a new
 * channel or uses the channel id it was given. summarise then feeds telemetry into a ListenSummary
 * until the window ends, and the result goes back as prose and composite JSON. Scope guards
 * release the channel and then the session on every return after they are set, so their order of
 * declaration matters.
 */
#include "internal/cli/mcp/McpListen.hpp"
#include "internal/cli/mcp/McpRefusals.hpp"
#include "internal/cli/mcp/McpResults.hpp"
#include "internal/cli/mcp/McpTools.hpp"
#include "internal/cli/shell/parser/OnExit.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/AudioTap.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "internal/cli/tune/TuneCommand.hpp"
#include "internal/session/Session.hpp"

#include <chrono>

namespace corvane::tools::cli {

namespace {

using mcp::FieldKind;
using mcp::Json;
using mcp::ToolResult;

// Used for the time bound; the handler writes the same ten seconds out itself, so the two have to
// change together.
constexpr double kDefaultListenSeconds = 10;

// Tests the prefix alone and says nothing about whether such a channel exists.
bool isChannelID(const std::string& target) {
    return target.size() > 4 && target.compare(0, 5, "chan_") == 0;
}

// Listens on the session's channel for the window, its events followed meanwhile. A caller that
// cancels still gets what was gathered.
Result<ListenSummary> summarise(const Context& ctx, VerbSession& vs, std::chrono::nanoseconds window) {
    // The window includes the time taken to subscribe and to start the follower.
    auto [wctx, cancel] = WithTimeout(ctx, window);
    OnExit stop{cancel};
    // The session must already have its channel, so openChannel has to succeed before this is
    // called.
    const v1::Channel channel = *vs.Session.Channel;
    v1::TelemetrySubscription sub;
    sub.set_channel_id(channel.channel_id());
    sub.add_types(v1::METER);
    sub.add_types(v1::SQUELCH_TRANSITION);
    sub.add_types(v1::SUB_AUDIBLE);
    auto watched = vs.Session.Client->WatchTelemetry(wctx, sub);
    if (!watched.ok()) {
        return watched.error();
    }
    TelemetryStream stream = std::move(*watched);
    ListenSummary s;
    // A threshold that is not finite is stored as unset, which the summary reads as squelch off.
    s.meter.SquelchDb = std::isfinite(channel.squelch_db()) ? channel.squelch_db() : MeterStats::kUnset;
    // The rate turns sample counts into seconds. If no capture matches it stays 0, and lengths are
    // then shown as "-".
    for (const v1::Capture& c : vs.Session.State.captures()) {
        if (c.capture_id() == channel.capture_id()) {
            s.rate = c.sample_rate();
        }
    }
    // Lives until the function returns, so the session is followed for the whole loop.
    SessionFollower follower(vs);
    if (MaybeError e = follower.error()) {
        return *e;
    }
    for (;;) {
        v1::TelemetryMsg msg;
        const Take took = stream->queue().pop(msg, wctx);
        if (took == Take::Value) {
            s.apply(msg);
            continue;
        }
        if (took == Take::Closed) {
            // A stream error is passed on only if it came before the window ended or the caller
            // cancelled. Otherwise the loop just ends and the partial summary is kept.
            const std::optional<MaybeError> final = stream->queue().final();
            if (final && *final && !wctx.done()) {
                return **final;
            }
        }
        break;
    }
    stream->cancel();
    // Must run before the summary is returned: until then the open fraction is a plain count and
    // the mean power is unset.
    s.finish();
    return s;
}

// Bad arguments are refused before a session is opened, so they cost nothing on the radio.
ToolResult runListenSummary(McpServer& server, const Context& ctx, const Json& args) {
    const double seconds = numberArg(args, "duration_s", 0);
    if (seconds > kMaxListenSeconds) {
        return toolFailure("duration_s is at most 300: a longer watch is a job, not a tool call");
    }
    // A duration of zero or less means the default, so 2.5 gives 2,500,000,000 ns and -1 gives ten
    // seconds.
    const auto window = seconds > 0 ? std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9))
                                    : std::chrono::nanoseconds(std::chrono::seconds(10));
    const std::string target = textArg(args, "target");
    const bool takeOver = flagArg(args, "take_over");
    TuneOptions opts;
    std::string channelID;
    if (isChannelID(target)) {
        // A running channel keeps its settings, so any of these is refused and not silently
        // ignored. take_over is not among them; it has no effect with a channel id, because no
        // radio is claimed.
        for (const char* key : {"mode", "bandwidth", "squelch", "gain", "device"}) {
            if (!textArg(args, key).empty()) {
                return toolFailure(strf("mode, bandwidth, squelch, gain and device cannot be given with a "
                                        "channel id: %s already has its settings",
                                        target.c_str()));
            }
        }
        channelID = target;
    } else {
        TuneFlags flags = toolTuneFlags(args);
        // The tool reports figures, so no audio is asked for. take_over also permits the retune.
        flags.noAudio = true;
        flags.retune = takeOver;
        auto parsed = toolTuneOptions(target, flags);
        if (!parsed.ok()) {
            return toolError(parsed.error());
        }
        opts = *parsed;
    }
    auto t = server.toolApp();
    auto vs = callSession(ctx, *t);
    if (!vs.ok()) {
        return toolError(vs.error());
    }
    // Declared before removeChannel and so destroyed after it: the channel is removed while the
    // session is still open.
    SessionCloser closer{*vs};
    if (channelID.empty()) {
        // A value here is a finished refusal for the agent, returned as it is.
        if (auto stop = claimToolRadio(*vs, opts, takeOver)) {
            return *stop;
        }
    }
    // With a channel id, opts is still at its defaults and the id selects the channel.
    auto cleanup = openChannel(ctx, *vs, opts, channelID);
    if (!cleanup.ok()) {
        return toolError(cleanup.error());
    }
    OnExit removeChannel{*cleanup};
    auto summary = summarise(ctx, *vs, window);
    if (!summary.ok()) {
        return toolError(summary.error());
    }
    const v1::Channel channel = *vs->Session.Channel;
    // Points into summary, which must therefore outlive the composite call. A null pointer stands
    // for no tone heard.
    const google::protobuf::Message* tone = summary->tone ? &*summary->tone : nullptr;
    auto json = composite({{"channel", &channel},
                           {"transcript", &summary->transcript},
                           {"meter", summary->meter.toJSON()},
                           {"tone", tone}});
    if (!json.ok()) {
        return toolFailure(json.error().message());
    }
    // Reached only when listening and the JSON both succeeded.
    server.touched(channel.capture_id());
    return jsonResult(summaryText(*summary, audioWhat(*vs), window) + t->err.str(), *json);
}

// Mirrors the handler's default so the server expects the same length. Values over the limit pass
// through here and are refused by the handler.
double listenBound(const Json& args) {
    const double seconds = numberArg(args, "duration_s", 0);
    return seconds > 0 ? seconds : kDefaultListenSeconds;
}

} // namespace

void registerListenTools(McpServer& server) {
    // A std::string and not a literal, so that it can be joined to the help texts with +.
    const std::string modeOnly = "; not with a channel id";
    // Marked Change although it returns only figures, since a call may retune a radio or take it
    // over.
    addTool(
        server, "listen_summary", mcp::Hints::Change,
        "Listen on a frequency, a preset, a plan channel such as wx3, marine16 or cb19, or an existing "
        "channel "
        "for duration_s seconds and summarise what the daemon's squelch and meter saw: the transmissions "
        "(squelch-open intervals with their length and peak), the signal level range, and any CTCSS tone or "
        "DCS code (Telemetry.Subscribe, bounded; corv tune / corv listen). No audio is returned or played. "
        "Returns {channel: Channel, transcript: Transcript, meter: {...}, tone: SubAudible|null}.",
        {
            {"target", FieldKind::Text,
             "what to listen to: a frequency (a bare number is MHz), a preset name or plan channel (noaa, "
             "calling, ch1, wx3, marine16, cb19), or the id of a channel already running (chan_...)",
             false},
            {"duration_s", FieldKind::Number, "how long to listen, in seconds (default 10, at most 300)"},
            {"mode", FieldKind::Text,
             "how to decode: nfm, wfm, am, usb, lsb, cw (default: chosen from the band)" + modeOnly},
            {"bandwidth", FieldKind::Text,
             "channel width: a bare number is kHz, or 200k, 12500 (default: the mode's usual width)" +
                 modeOnly},
            {"squelch", FieldKind::Text,
             "auto (the default for nfm and am: a transmission is a squelch-open interval, so a squelch is "
             "what "
             "makes one countable), off, or dBFS such as -40" +
                 modeOnly},
            {"gain", FieldKind::Text, gainHelp("; default: leave it; not with a channel id")},
            {"device", FieldKind::Text,
             "which radio: an id, id prefix or row number from list_devices (default: the first real radio)"},
            {"take_over", FieldKind::Flag,
             "move the radio even when other channels are listening on it (default: false, refuse and say "
             "who). "
             "Send it only after a refusal named who is listening; a channel this tool made itself is gone "
             "when "
             "it returns and needs no taking over"},
        },
        runListenSummary, listenBound);
}

} // namespace corvane::tools::cli
