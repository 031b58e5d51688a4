/*
 * Turns a tune command line into a running channel, and holds the text a listener or a script
 * reads on the way. The command's handler settles the target, the options and the radio, then
 * hands the session to runTune. runTune calls bringUp, which makes capture, gain, channel and
 * audio in that order and tears down where a later step fails. After that it either prints the ids
 * and leaves everything running, or shows the live view, tears down and says how the radio was
 * left. The steps share one VerbSession: bringUp needs its device set, and the printing methods
 * read the capture, channel and notes gathered there.
 */
#include "internal/cli/tune/TuneCommand.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"

#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/DialTarget.hpp"
#include "internal/cli/shell/tuning/FrequencyTargets.hpp"
#include "internal/cli/shell/tuning/GainWords.hpp"
#include "internal/ui/Width.hpp"
#include "pkg/bandplan/Lookup.hpp"
#include "pkg/corvane/Modes.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Frequency.hpp"
#include "pkg/units/Number.hpp"

#include <charconv>
#include <cmath>
#include <ostream>

namespace corvane::tools::cli {

namespace {

const char* kTuneLong = "tune picks a radio, tunes it to the frequency (or a preset such as noaa or\n"
                        "calling; see corv help presets), decodes it and plays the audio until Ctrl-C.\n"
                        "A bare number is MHz (146.52, 7.040, 121.5) and a unit makes it exact (1010k,\n"
                        "146520000). A channel of a band's plan is named by its own word (wx3,\n"
                        "marine16, cb19, ch5) or, with --band, the way the radio prints it: corv tune\n"
                        "16 --band marine is marine channel 16, where a bare 16 is 16 MHz (corv bands\n"
                        "marine lists the plan).\n"
                        "\n"
                        "The mode is chosen from the band when --mode is not given, and the squelch is\n"
                        "measured from the band's noise floor unless one is set. tune prints every\n"
                        "decision it made, so a wrong guess is easy to correct with corv set from\n"
                        "another terminal. With --persistent the channel keeps running after tune\n"
                        "exits and its ids are printed for scripts. Longer explanations: corv help\n"
                        "squelch, corv help modes and corv help gain.\n"
                        "\n"
                        "When the radio is already tuned for someone else and the new frequency falls\n"
                        "outside the band it covers, tune refuses rather than silence them; --retune\n"
                        "moves it anyway.";

std::string tuneExamples() {
    return exampleLines({
        {"corv tune 146.52", "2 m calling frequency, NFM, squelch auto"},
        {"corv tune noaa", "NOAA weather channel 1 (162.550 MHz); try wx2..7"},
        {"corv tune 16 --band marine", "marine channel 16 by its own number (156.800 MHz)"},
        {"corv tune 101.1 --mode fm", "FM broadcast (fm means WFM here)"},
        {"corv tune 7.040 --mode lsb", "40 m amateur band, lower sideband"},
        {"corv tune 162.55 --squelch -50 --volume 50%", ""},
        {"corv tune 101.1 --gain 30 --retune", "set the gain; move a radio others are using"},
    });
}

} // namespace

// A source line set on the session wins and is shown as what is playing; without one the banner
// names the radio's model and its gains.
std::string VerbSession::bannerSource(const ui::Style& style) const {
    if (!sourceLine.empty()) {
        std::string src = sourceLine;
        // A width of 0 means no known width, so nothing is cut. Otherwise 8 columns go to
        // "Playing" and its space: a width of 80 leaves 72. At 24 columns only 16 would be left,
        // so the floor of 20 applies and the line may run over.
        if (style.width > 0) {
            src = style.Truncate(src, std::max(style.width - 8, 20));
        }
        return style.Label("Playing") + " " + src;
    }
    // An empty list stands in when the session has no capture, so stageGainWords gets a list to
    // work with either way.
    const GainStates none;
    const auto& gains = Session.Capture ? Session.Capture->gains() : none;
    return style.Label("Radio") + " " + device.model() + ", " + stageGainWords(gains, device.gain_elements());
}

// Builds the whole text and returns it without printing, ending each line itself, so the caller
// adds no newline.
std::string VerbSession::banner(const TuneOptions& opts) const {
    const ui::Style& style = proseStyle();
    std::string out = style.Label("Listening to") + " " + units::FormatFrequency(opts.freq) + " (" +
                      upperModeName(opts.mode) + ")";
    if (opts.band) {
        out += ", " + opts.band->Name;
    }
    out += "\n" + bannerSource(style) + "\n";
    std::string squelch = squelchNote;
    // A note already on the session wins over the option. Without one, NaN is how the options say
    // squelch off, so it has to be tested with isnan before formatting; -50 gives "Squelch -50
    // dBFS."
    if (squelch.empty()) {
        squelch = std::isnan(opts.squelch) ? "Squelch off." : strf("Squelch %.0f dBFS.", opts.squelch);
    }
    out += leadWord(style, squelch) + "\n";
    if (!bandNote.empty()) {
        out += leadWord(style, bandNote) + "\n";
    }
    out += style.Muted("Ctrl-C stops.") + "\n";
    // The hint offers "corv set gain 30" only when the capture reports at least one gain; a source
    // without gains gets the mode example instead.
    const bool gains = Session.Capture && Session.Capture->gains_size() > 0;
    out += style.Muted("From another terminal:") + " " + style.Cmd("corv set squelch -50") +
           style.Muted(" · ") + style.Cmd(gains ? "corv set gain 30" : "corv set mode am") +
           style.Muted(" · ") + style.Cmd("corv spectrum") + "\n";
    return out;
}

// Capture and Channel are dereferenced unchecked, so call this only after bringUp has succeeded.
// Sink may be empty, as it is when audio was turned off.
MaybeError VerbSession::printCreated() const {
    // In JSON mode the objects come out as separate messages in a fixed order, capture, channel,
    // then sink if there is one, and the first one that fails to print ends the list.
    if (app->JSON) {
        for (const google::protobuf::Message* m :
             {static_cast<const google::protobuf::Message*>(&*Session.Capture),
              static_cast<const google::protobuf::Message*>(&*Session.Channel)}) {
            if (MaybeError e = app->printJSON(*m)) {
                return e;
            }
        }
        if (Session.Sink) {
            return app->printJSON(*Session.Sink);
        }
        return std::nullopt;
    }
    auto& out = *app->Stdout;
    out << "capture " << Session.Capture->capture_id() << "\nchannel " << Session.Channel->channel_id()
        << "\n";
    if (Session.Sink) {
        out << "sink " << Session.Sink->sink_id() << "\n";
    }
    out << "adjust with: corv set squelch -40 --channel " << Session.Channel->channel_id() << "\n";
    // Flushing before the check brings out a write error still hidden in the buffer, such as a
    // full disk; otherwise a script could see success without having received its ids.
    out.flush();
    if (!out) {
        return Error::text("could not write the ids to standard output");
    }
    return std::nullopt;
}

// Reads channelGone and freedRadio as they stand, so it belongs after teardown. When the channel
// had already gone, the line does not claim to have removed it.
void VerbSession::sayClosed() const {
    const ui::Style& style = app->ErrStyle;
    const std::string lead = channelGone ? "stopped; " : "stopped; channel removed, ";
    if (freedRadio) {
        *app->Stderr << lead << style.Ok("radio free") << "\n";
    } else {
        *app->Stderr << lead << "the radio stays tuned (" << style.Cmd("corv state")
                     << " lists what is on it)\n";
    }
    app->Stderr->flush();
}

MaybeError VerbSession::bringUp(const Context& ctx, const TuneOptions& opts) {
    const v1::Capture* existing = captureOnRadio(Session.State, device.device_id());
    // The range check is skipped when the radio's present capture already covers the frequency and
    // bandwidth, since no move is needed. Otherwise the centre is checked if one was given (0
    // means none), because that is where the radio would be tuned.
    if (existing == nullptr || !covers(*existing, opts.freq, opts.bw)) {
        if (MaybeError e = checkRange(opts.input, opts.captureCenter != 0 ? opts.captureCenter : opts.freq)) {
            return e;
        }
    }
    // A band warning is advice only: it goes to standard error and the bring-up carries on.
    if (std::string w = bandWarning(opts.input, opts.freq); !w.empty()) {
        *app->Stderr << w << "\n";
    }
    if (!opts.modeReason.empty()) {
        say("using %s: %s\n", upperModeName(opts.mode).c_str(), opts.modeReason.c_str());
    }
    if (MaybeError e = ensureCapture(ctx, opts)) {
        return e;
    }
    // At this point the capture may be one that was there before. It is torn down after a gain
    // error only if this session created it; from createChannel on, a failure always goes through
    // teardown.
    if (MaybeError e = applyGain(ctx, opts)) {
        if (createdCapture) {
            teardown(ctx);
        }
        return e;
    }
    if (MaybeError e = createChannel(ctx, opts)) {
        teardown(ctx);
        return e;
    }
    // Without audio the session ends up with a capture and a channel but no sink, which
    // printCreated allows for.
    if (opts.noAudio) {
        return std::nullopt;
    }
    if (MaybeError e = attachAudio(ctx, opts)) {
        teardown(ctx);
        return e;
    }
    return std::nullopt;
}

MaybeError runTune(const Context& ctx, VerbSession& vs, const TuneOptions& opts) {
    // bringUp does its own teardown where it needs one, so its error is returned as it is.
    if (MaybeError e = vs.bringUp(ctx, opts)) {
        return e;
    }
    if (opts.persistent) {
        // No banner is shown on this path, so the notes it would have carried go to standard
        // error, leaving standard output to the ids. There is no teardown either: the channel is
        // meant to outlive the command.
        for (const std::string* note : {&vs.squelchNote, &vs.failureNote}) {
            if (!note->empty()) {
                *vs.app->Stderr << *note << "\n";
            }
        }
        return vs.printCreated();
    }
    // The result is held back so that teardown also runs after a failed live view, and the view's
    // error is still what the caller gets.
    MaybeError err = vs.live(ctx, opts);
    vs.teardown(ctx);
    // The closing line is for an orderly end: no error, and either a cancelled context or a
    // channel that went away. JSON output gets none.
    if (!err && (ctx.done() || vs.channelGone) && !vs.app->JSON) {
        vs.sayClosed();
    }
    return err;
}

CommandPtr newTuneCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "tune <frequency|preset|channel --band BAND>";
    c->Short = "Listen to a frequency through the speakers";
    c->Long = kTuneLong;
    c->Example = tuneExamples();
    c->GroupID = "listening";
    c->Args = MaximumNArgs(1);
    // The flag parser writes through plain pointers into these two objects after this function has
    // returned. The handler's copies of the shared pointers keep them alive for as long as the
    // command exists.
    auto flags = std::make_shared<TuneFlags>();
    auto band = std::make_shared<std::string>();
    addTuneFlags(*c, *flags, true);
    c->AddFlag(textFlag("band", band.get(),
                        "read the argument as a channel of this band's plan, as its radios print it: --band "
                        "marine 16, --band gmrs 5 (corv bands)"));
    // app is captured by reference, so it must outlive the command.
    c->Run = [&app, flags, band](const Context& ctx, Command&,
                                 const std::vector<std::string>& args) -> MaybeError {
        const std::optional<std::string> arg =
            args.empty() ? std::nullopt : std::optional<std::string>(args[0]);
        // Target and flags are worked out before openSession, so a mistyped frequency or flag is
        // reported even when no daemon is running.
        auto target = resolveTuneTarget(arg, *band);
        if (!target.ok()) {
            return target.error();
        }
        auto opts = flags->parse(arg.value_or(""), target->hz, target->mode, target->reason, target->width);
        if (!opts.ok()) {
            return opts.error();
        }
        auto vs = openSession(ctx, app);
        if (!vs.ok()) {
            return vs.error();
        }
        vs->proseToStderr = true;
        // Declared before the radio is picked so that its destructor also covers the early return
        // when pickDevice fails.
        SessionCloser closer{*vs};
        auto dev = pickDevice(vs->Session.State, opts->device);
        if (!dev.ok()) {
            return dev.error();
        }
        // Must be set before runTune: bringUp uses this device's id to find a capture already on
        // the radio.
        vs->device = *dev;
        return runTune(ctx, *vs, *opts);
    };
    return c;
}

} // namespace corvane::tools::cli
