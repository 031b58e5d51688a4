/*
 * Turns the argument of a listening verb into a channel to take audio from, and gives back the
 * clean-up for it. tapTarget yields either an existing channel's id or the options for a new one,
 * and openChannel then joins or creates that channel in the session. audioWhat describes the
 * session's channel, so it has something to say only after openChannel has succeeded.
 */
#include "internal/cli/shell/tuning/AudioTap.hpp"

#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"
#include "pkg/corvane/Selectors.hpp"
#include "pkg/units/Frequency.hpp"

namespace corvane::tools::cli {

const std::vector<std::string>& tapTuneFlags() {
    static const std::vector<std::string> names = {"mode",   "bw",   "squelch", "gain",
                                                   "device", "rate", "retune"};
    return names;
}

Result<TapTarget> tapTarget(Command& cmd, const TuneFlags& flags, const std::string& verb,
                            const std::string& arg, const std::vector<std::string>& refusedFlags) {
    if (arg.empty()) {
        const char* v = verb.c_str();
        return Error::exit(kExitUsage,
                           strf("%s needs a frequency, preset or channel id: corv %s 146.52, corv %s "
                                "noaa, corv %s chan_01J...; check with: corv help presets",
                                v, v, v, v));
    }
    if (arg.starts_with("chan_")) {
        for (const std::string& name : refusedFlags) {
            // A verb need not define every refused flag, so its presence is checked before asking
            // whether the user set it.
            if (cmd.OwnFlag(name) != nullptr && cmd.FlagChanged(name)) {
                return Error::exit(
                    kExitUsage,
                    strf("--%s cannot be used with a channel id: %s already has its settings; change "
                         "them with: corv set --channel %s",
                         name.c_str(), arg.c_str(), arg.c_str()));
            }
        }
        return TapTarget(arg);
    }
    auto target = resolveTuneTarget(arg, "");
    if (!target) {
        return target.error();
    }
    TuneFlags tap = flags;
    tap.noAudio = true;
    tap.volume = TuneFlags{}.volume; // back to the default, "1"
    auto opts = tap.parse(arg, target->hz, target->mode, target->reason, target->width);
    if (!opts) {
        return opts.error();
    }
    // Done after parse so that it has the last word: without --squelch the automatic squelch is
    // off, and a given value keeps what parse made of it.
    if (flags.squelch.empty()) {
        opts->squelchAuto = false;
    }
    return TapTarget(*opts);
}

Result<std::function<void()>> openChannel(const Context& ctx, VerbSession& vs, const TuneOptions& opts,
                                          const std::string& channelID) {
    if (!channelID.empty()) {
        const v1::GetStateResponse& state = vs.Session.State;
        auto ch = ResolveChannel(state, channelID);
        if (!ch) {
            return wrapWith("", ch.error(), ". Run: corv state");
        }
        vs.Session.Channel = *ch;
        // Cleared first, so that no earlier capture stays behind if the channel's own is not in
        // the state.
        vs.Session.Capture.reset();
        for (const v1::Capture& cap : state.captures()) {
            if (cap.capture_id() == ch->capture_id()) {
                vs.Session.Capture = cap;
            }
        }
        // Somebody else's channel is never removed.
        return std::function<void()>([] {});
    }
    const v1::Capture* existing = captureOnRadio(vs.Session.State, vs.device.device_id());
    // The range matters only when the radio's present capture does not already cover the frequency
    // and bandwidth. A captureCenter of 0 means none was chosen, and the frequency itself is
    // checked.
    if (existing == nullptr || !covers(*existing, opts.freq, opts.bw)) {
        if (MaybeError e =
                vs.checkRange(opts.input, opts.captureCenter != 0 ? opts.captureCenter : opts.freq)) {
            return *e;
        }
    }
    if (MaybeError e = vs.ensureCapture(ctx, opts)) {
        return *e;
    }
    if (MaybeError e = vs.applyGain(ctx, opts)) {
        // A capture that was there before this session is left alone when setting the gain fails.
        if (vs.createdCapture) {
            vs.teardown(ctx);
        }
        return *e;
    }
    if (MaybeError e = vs.createChannel(ctx, opts)) {
        vs.teardown(ctx);
        return *e;
    }
    VerbSession* session = &vs;
    Context teardownCtx = ctx;
    // The clean-up keeps a copy of the context but only a pointer to the session, so vs must stay
    // alive and must not move until it has run.
    return std::function<void()>([session, teardownCtx] { session->teardown(teardownCtx); });
}

std::string audioWhat(const VerbSession& vs) {
    if (!vs.Session.Channel) {
        return "";
    }
    const v1::Channel& ch = *vs.Session.Channel;
    const std::string mode = upperModeName(ch.mode());
    // Without a known frequency the description is the mode alone.
    if (auto hz = ChannelFrequency(vs.Session.State, ch)) {
        return units::FormatFrequency(*hz) + " " + mode;
    }
    return mode;
}

} // namespace corvane::tools::cli
