#include "internal/cli/tune/TuneCommand.hpp"
#include "internal/cli/shell/Wording.hpp"

#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/DialTarget.hpp"
#include "internal/cli/shell/Errors.hpp"
#include "internal/cli/shell/FrequencyTargets.hpp"
#include "internal/cli/shell/GainWords.hpp"
#include "internal/cli/shell/VerbSessionFormat.hpp"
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

std::optional<bandplan::Band> bandHolding(uint64_t hz) {
    return bandplan::BandFor(hz);
}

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

void addRadioFlags(Command& cmd, TuneFlags& flags, bool withRate) {
    cmd.AddFlag(textFlag("device", &flags.device,
                         "which radio: an id (dev_...), id prefix or row number from 'corv devices', e.g. "
                         "--device 2 (default: the first)"));
    if (withRate) {
        Flag rate;
        rate.name = "rate";
        rate.valueType = "uint";
        rate.usage =
            "sample rate in Hz when the radio is first tuned, e.g. 2400000; also the width of band it "
            "covers (default: the radio's own)";
        rate.defValue = "0";
        rate.check = [&flags](const std::string& value) -> MaybeError {
            uint64_t v = 0;
            const auto r = std::from_chars(value.data(), value.data() + value.size(), v);
            if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size()) {
                return Error::text("invalid argument " + Quote(value) +
                                   " for \"--rate\" flag: give a whole number of samples per second");
            }
            flags.rate = v;
            return std::nullopt;
        };
        cmd.AddFlag(std::move(rate));
    }
    cmd.AddFlag(boolFlag("retune", &flags.retune,
                         "move the radio even when other channels are listening on it (they fall silent); "
                         "without it tune refuses and says who is listening"));
}

void addSignalFlags(Command& cmd, TuneFlags& flags, bool withDevice) {
    cmd.AddFlag(textFlag("mode", &flags.mode,
                         "how to decode: nfm (two-way voice), wfm (broadcast), am (airband), usb, lsb, cw, "
                         "raw; fm or ssb pick by frequency (default: by band; corv help modes)"));
    cmd.AddFlag(textFlag("bw", &flags.bw,
                         "how wide a slice of spectrum to listen to: a bare number is kHz (12.5), or 200k, "
                         "12500 (default: the mode's usual width)"));
    if (withDevice) {
        addRadioFlags(cmd, flags, true);
    }
    cmd.AddFlag(textFlag("gain", &flags.gain,
                         "receiver gain: auto, dB such as 30 for the first stage, or stages such as "
                         "LNA=0,VGA=20 (corv help gain); default: leave the radio's setting"));
    cmd.AddFlag(textFlag("squelch", &flags.squelch,
                         "mute the audio when the signal is weaker than this level: auto (default for voice "
                         "modes), off, or a level like -40 (dBFS; 0 is the loudest possible)"));
}

void addTuneFlags(Command& cmd, TuneFlags& flags, bool withDevice) {
    addSignalFlags(cmd, flags, withDevice);
    cmd.AddFlag(boolFlag("no-audio", &flags.noAudio,
                         "decode but do not play through the speakers (use with --persistent or --json)"));
    cmd.AddFlag(
        boolFlag("persistent", &flags.persistent,
                 "leave the channel running after the command exits and print its ids (for scripts)"));
    cmd.AddFlag(textFlag("volume", &flags.volume, "speaker volume: 0 to 1, or a percentage like 50%", "1"));
}

Result<TuneOptions> TuneFlags::parse(const std::string& input, uint64_t hz, v1::DemodMode defaultMode,
                                     const std::string& defaultReason, uint32_t defaultWidth) const {
    TuneOptions o;
    o.freq = hz;
    o.input = input;
    o.device = device;
    o.rate = rate;
    o.noAudio = noAudio;
    o.persistent = persistent;
    o.retune = retune;
    o.gain = gain;
    if (!gain.empty()) {
        if (auto g = units::ParseGains(gain); !g.ok()) {
            return usageError(wrapWith("--gain ", g.error()));
        }
    }
    o.band = bandHolding(hz);
    if (!mode.empty()) {
        auto m = bandplan::ResolveMode(mode, hz);
        if (!m.ok()) {
            return usageError(wrapWith("--mode ", m.error()));
        }
        o.mode = m->mode;
        o.modeReason = m->reason;
    } else if (defaultMode != v1::DEMOD_MODE_UNSPECIFIED) {
        o.mode = defaultMode;
        o.modeReason = defaultReason;
    } else if (o.band) {
        o.mode = o.band->Mode != v1::DEMOD_MODE_UNSPECIFIED ? o.band->Mode : bandplan::sidebandFor(hz);
        o.modeReason = o.band->Name + " band default";
    } else {
        o.mode = v1::NFM;
        o.modeReason = "no band recognised, using NFM";
    }
    if (!bw.empty()) {
        auto w = units::ParseBandwidth(bw);
        if (!w.ok()) {
            return usageError(wrapWith("--bw ", w.error(), " (examples: 12.5, 12.5k, 200k, 12500)"));
        }
        o.bw = *w;
    } else if (defaultWidth == 0 || o.mode != defaultMode) {
        o.bw = bandplan::BandwidthFor(hz, o.mode);
    } else {
        o.bw = defaultWidth;
    }
    if (!squelch.empty()) {
        auto s = units::ParseSquelch(squelch);
        if (!s.ok()) {
            return usageError(wrapWith("--squelch ", s.error(), " (examples: -40, -40dB, off, auto)"));
        }
        o.squelch = s->DBFS;
        o.squelchAuto = s->Auto;
    } else {
        o.squelchAuto = o.mode == v1::NFM || o.mode == v1::AM;
    }
    auto v = units::ParseVolume(volume);
    if (!v.ok()) {
        return usageError(wrapWith("--volume ", v.error(), " (examples: 0.5, 50%)"));
    }
    o.volume = *v;
    return o;
}

Result<TuneTarget> resolveTuneTarget(const std::optional<std::string>& arg, const std::string& band) {
    auto b = bandFlag(band);
    if (!b.ok()) {
        return b.error();
    }
    auto t = resolveDialTarget(arg, "tune", "corv tune 146.52, corv tune noaa, corv tune 16 --band marine",
                               "146.52 (MHz)", b->has_value() ? &**b : nullptr);
    if (!t.ok()) {
        return t.error();
    }
    TuneTarget out;
    out.hz = t->hz;
    if (t->preset) {
        out.mode = t->preset->Mode;
        out.reason = "preset " + t->preset->Name + ": " + t->preset->Description;
        out.width = t->preset->BandwidthHz;
    }
    return out;
}

std::string bandWarning(const std::string& input, uint64_t hz) {
    const std::string s(TrimSpace(input));
    if (s.empty() || s.find_first_not_of("0123456789.") != std::string::npos) {
        return "";
    }
    const auto v = units::parseNumber(s);
    if (!v || !(*v > 0) || bandHolding(hz)) {
        return "";
    }
    const auto k = static_cast<uint64_t>(std::llround(*v * 1000));
    const auto band = bandHolding(k);
    if (!band || k == hz) {
        return "";
    }
    return s + " MHz is not a band I know; for " + s + " kHz " + band->Name + " type " + s + "k";
}

std::string exampleLines(const std::vector<std::pair<std::string, std::string>>& rows) {
    size_t width = 0;
    for (const auto& r : rows) {
        width = std::max(width, r.first.size());
    }
    std::string out;
    for (const auto& r : rows) {
        out += "  " + r.first;
        if (!r.second.empty()) {
            out += std::string(width - r.first.size() + 2, ' ') + "# " + r.second;
        }
        out += "\n";
    }
    if (!out.empty()) {
        out.pop_back();
    }
    return out;
}

std::string leadWord(const ui::Style& style, const std::string& sentence) {
    const size_t blank = sentence.find(' ', 1);
    if (sentence.empty() || blank == std::string::npos) {
        return style.Label(sentence);
    }
    return style.Label(sentence.substr(0, blank)) + " " + sentence.substr(blank + 1);
}

std::string VerbSession::bannerSource(const ui::Style& style) const {
    if (!sourceLine.empty()) {
        std::string src = sourceLine;
        if (style.width > 0) {
            src = style.Truncate(src, std::max(style.width - 8, 20));
        }
        return style.Label("Playing") + " " + src;
    }
    const GainStates none;
    const auto& gains = Session.Capture ? Session.Capture->gains() : none;
    return style.Label("Radio") + " " + device.model() + ", " + stageGainWords(gains, device.gain_elements());
}

std::string VerbSession::banner(const TuneOptions& opts) const {
    const ui::Style& style = proseStyle();
    std::string out = style.Label("Listening to") + " " + units::FormatFrequency(opts.freq) + " (" +
                      upperModeName(opts.mode) + ")";
    if (opts.band) {
        out += ", " + opts.band->Name;
    }
    out += "\n" + bannerSource(style) + "\n";
    std::string squelch = squelchNote;
    if (squelch.empty()) {
        squelch = std::isnan(opts.squelch) ? "Squelch off." : strf("Squelch %.0f dBFS.", opts.squelch);
    }
    out += leadWord(style, squelch) + "\n";
    if (!bandNote.empty()) {
        out += leadWord(style, bandNote) + "\n";
    }
    out += style.Muted("Ctrl-C stops.") + "\n";
    const bool gains = Session.Capture && Session.Capture->gains_size() > 0;
    out += style.Muted("From another terminal:") + " " + style.Cmd("corv set squelch -50") +
           style.Muted(" · ") + style.Cmd(gains ? "corv set gain 30" : "corv set mode am") +
           style.Muted(" · ") + style.Cmd("corv spectrum") + "\n";
    return out;
}

MaybeError VerbSession::printCreated() const {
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
    out.flush();
    if (!out) {
        return Error::text("could not write the ids to standard output");
    }
    return std::nullopt;
}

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
    if (existing == nullptr || !covers(*existing, opts.freq, opts.bw)) {
        if (MaybeError e = checkRange(opts.input, opts.captureCenter != 0 ? opts.captureCenter : opts.freq)) {
            return e;
        }
    }
    if (std::string w = bandWarning(opts.input, opts.freq); !w.empty()) {
        *app->Stderr << w << "\n";
    }
    if (!opts.modeReason.empty()) {
        say("using %s: %s\n", upperModeName(opts.mode).c_str(), opts.modeReason.c_str());
    }
    if (MaybeError e = ensureCapture(ctx, opts)) {
        return e;
    }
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
    if (MaybeError e = vs.bringUp(ctx, opts)) {
        return e;
    }
    if (opts.persistent) {
        for (const std::string* note : {&vs.squelchNote, &vs.failureNote}) {
            if (!note->empty()) {
                *vs.app->Stderr << *note << "\n";
            }
        }
        return vs.printCreated();
    }
    MaybeError err = vs.live(ctx, opts);
    vs.teardown(ctx);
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
    auto flags = std::make_shared<TuneFlags>();
    auto band = std::make_shared<std::string>();
    addTuneFlags(*c, *flags, true);
    c->AddFlag(textFlag("band", band.get(),
                        "read the argument as a channel of this band's plan, as its radios print it: --band "
                        "marine 16, --band gmrs 5 (corv bands)"));
    c->Run = [&app, flags, band](const Context& ctx, Command&,
                                 const std::vector<std::string>& args) -> MaybeError {
        const std::optional<std::string> arg =
            args.empty() ? std::nullopt : std::optional<std::string>(args[0]);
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
        SessionCloser closer{*vs};
        auto dev = pickDevice(vs->Session.State, opts->device);
        if (!dev.ok()) {
            return dev.error();
        }
        vs->device = *dev;
        return runTune(ctx, *vs, *opts);
    };
    return c;
}

} // namespace corvane::tools::cli
