/*
 * Defines the record command: its help, its flags, and the steps from a typed line to a running
 * recording. Flags are stored in a shared RecordFlags while the command line is parsed, some
 * directly as options and others as raw text. On Run, the text is parsed into a copy of the
 * options, a daemon session is opened, and the device and channel are resolved against it. The
 * finished options then go to runRecord, which does the recording.
 */
#include "internal/cli/record/RecordOptions.hpp"
#include "internal/cli/record/RecordRun.hpp"
#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/tuning/TuneFlags.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"

#include <memory>

namespace corvane::tools::cli {

namespace {

// The "two hundred times" is 19 MB over 96 KB a second. The help of --iq repeats both figures, so
// they have to change together.
const char* kRecordLong =
    "record writes what the radio hears to files the daemon keeps: demodulated audio as WAV by default,\n"
    "or the radio's raw samples with --iq. Audio is the default because it can be listened to and is two\n"
    "hundred times smaller (96 KB a second against 19 MB). A recording is a job, so it outlives the\n"
    "terminal, and what it writes is a resource: 'corv recordings' lists them, 'corv recordings path'\n"
    "says where they are.\n"
    "\n"
    "Given a frequency or preset, record tunes for itself (the mode comes from the band unless --mode\n"
    "says otherwise). Given a channel id from 'corv state' it records what you are already listening\n"
    "to, with its mode, bandwidth and squelch, and stops when you do.\n"
    "\n"
    "--gate squelch records only while the squelch is open, one file per exchange. The pauses between\n"
    "overs stay inside one file (--hang) and half a second before each key-up is kept (--pre). Silence is\n"
    "never edited out of a file; the gaps between files are stated in the manifest instead, so a\n"
    "recording played back sounds like the air did.\n"
    "\n"
    "record runs in the foreground and prints what it is doing until --for elapses or Ctrl-C, which stops\n"
    "the job and leaves the recording complete. --detach starts it and exits with the job id; 'corv jobs\n"
    "cancel' stops one.\n"
    "\n"
    "--json prints the Job as each state change arrives, one object per line.";

struct RecordFlags {
    RecordOptions opts;
    RecordTexts texts;
};

// Each step can end the command with its own error, and they run from cheap to costly: the options
// are checked before a session is opened, and the device is settled before the channel.
MaybeError runRecordCommand(const Context& ctx, App& app, RecordFlags& flags,
                            const std::vector<std::string>& args) {
    // A copy, so that parsing and the ids filled in below do not write into the storage the flags
    // are bound to.
    RecordOptions opts = flags.opts;
    // A missing positional is passed on as an empty string, which leaves it to parse to accept or
    // refuse it. A mistyped flag fails here, before the daemon is contacted.
    if (MaybeError e = opts.parse(args.empty() ? std::string() : args[0], flags.texts)) {
        return e;
    }
    auto vs = openSession(ctx, app);
    if (!vs.ok()) {
        return vs.error();
    }
    // Made only once the session is known to be good. Every return after this point leaves through
    // its destructor, including the error returns.
    SessionCloser closer{*vs};
    // What the user typed may be an id, a prefix or a row number, so it is looked up in the
    // session's state and the full id is kept in deviceID. Without --device the lookup is skipped
    // and no error can come from it.
    if (!opts.device.empty()) {
        auto dev = pickDevice(vs->Session.State, opts.device);
        if (!dev.ok()) {
            return dev.error();
        }
        opts.deviceID = dev->device_id();
    }
    if (MaybeError e = opts.resolveChannel(*vs)) {
        return e;
    }
    // Has to be set before runRecord starts printing. It leaves stdout to the data, which the
    // example piping --json through tail and jq relies on.
    vs->proseToStderr = true;
    return runRecord(ctx, *vs, opts);
}

} // namespace

CommandPtr newRecordCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "record <frequency|preset|channel>";
    c->GroupID = "listening";
    c->Short = "Record a channel or the raw capture to a file";
    c->Long = kRecordLong;
    c->Example = exampleLines({
        {"corv record 146.52 --for 5m", "five minutes of audio"},
        {"corv record noaa --gate squelch", "only while something is on the air"},
        {"corv record chan_01J... --for 10m", "what this channel is hearing"},
        {"corv record 146.52 --iq --for 30s", "raw samples, for another tool"},
        {"corv record 462.6 --gate squelch --stop-after-quiet 10m --detach", ""},
        {"corv play \"$(corv record 146.52 --iq --for 10s --json | tail -1 | jq -r '.resultUris[0]')\"",
         "record ten seconds of IQ and play it"},
    });
    // recordPositional takes a mutable Command and this callback is given a const one, hence the
    // cast.
    c->Args = [](const Command& cmd, const std::vector<std::string>& args) {
        return recordPositional(const_cast<Command&>(cmd), args); // looks its own flags up
    };
    // The flags below keep raw pointers into this object, which would dangle once this function
    // returns. The Run lambda holds a shared_ptr to it, so the storage lasts as long as the
    // command keeps Run.
    auto flags = std::make_shared<RecordFlags>();
    RecordOptions& o = flags->opts;
    RecordTexts& t = flags->texts;
    c->AddFlag(
        boolFlag("iq", &o.iq,
                 "record the radio's raw samples (.cf32) instead of demodulated audio: about 19 MB a second "
                 "at 2.4 MSPS against 96 KB a second for audio, so it is cut into parts (see --part)"));
    // Durations are bound as text, so "5m" stays a string until opts.parse turns it into a length
    // of time.
    c->AddFlag(textFlag("for", &t.forText,
                        "how long to record, e.g. 30s, 5m, 2h (default: until Ctrl-C or corv jobs cancel)"));
    c->AddFlag(textFlag("gate", &t.gate,
                        "record only while something is on the air: squelch (default: record continuously)"));
    c->AddFlag(
        textFlag("pre", &t.pre,
                 "how much audio to keep from before each key-up, e.g. 500ms (default 500ms; needs --gate)"));
    c->AddFlag(
        textFlag("hang", &t.hang,
                 "how long a file stays open after a key-down, so the pauses between overs stay in one "
                 "file, e.g. 5s (default 5s; needs --gate)"));
    c->AddFlag(textFlag("stop-after-quiet", &t.quiet,
                        "stop recording after this long with nothing on the air, e.g. 10m (needs --gate)"));
    c->AddFlag(textFlag(
        "part", &t.part,
        "cut a new file every so often, e.g. 60s (default: audio is one file, IQ is cut every 60s)"));
    c->AddFlag(
        boolFlag("listen", &o.listen,
                 "also play what is being recorded through the speakers, so you can hear it go in (not "
                 "with --iq or --detach)"));
    // --audio names the default, so it is hidden from the help but still accepted. AddFlag returns
    // the flag it added, which is how hidden can be set in the same statement.
    c->AddFlag(boolFlag("audio", &o.audio,
                        "record demodulated audio (the default; --iq records raw samples instead)"))
        .hidden = true;
    c->AddFlag(boolFlag("detach", &o.detach,
                        "start the recording and exit, printing its job id and URI (for scripts; 'corv jobs "
                        "cancel' stops it)"));
    c->AddFlag(textFlag("mode", &t.mode,
                        "how to decode: nfm, wfm, am, usb, lsb, cw (default: by band; corv help modes)"));
    c->AddFlag(textFlag("bw", &t.bw,
                        "how wide a slice of spectrum to record: a bare number is kHz (12.5), or 200k, 12500 "
                        "(default: the mode's usual width)"));
    // Shares its storage with --bw, so parse sees a single width whichever spelling was used.
    c->AddFlag(textFlag("bandwidth", &t.bw, "another spelling of --bw")).hidden = true;
    c->AddFlag(
        textFlag("squelch", &t.squelch,
                 "mute below this level: auto (default with --gate), off, or a level like -40 (dBFS)"));
    c->AddFlag(
        textFlag("gain", &o.gain,
                 "receiver gain: auto, dB such as 30 for the first stage, or stages such as LNA=0,VGA=20 "
                 "(corv help gain); default: leave the radio's setting"));
    // Stored as typed in device. The id that matches it is filled in later, in runRecordCommand,
    // once there is a session to search.
    c->AddFlag(
        textFlag("device", &o.device,
                 "which radio: an id (dev_...), id prefix or row number from 'corv devices' (default: the "
                 "first real radio)"));
    c->AddFlag(boolFlag("take-over", &o.takeOver,
                        "record even when somebody is using the radio; it is theirs again afterwards"));
    // flags is captured by value to share ownership, while app is captured by reference and so
    // must outlive the returned command.
    c->Run = [&app, flags](const Context& ctx, Command&, const std::vector<std::string>& args) -> MaybeError {
        return runRecordCommand(ctx, app, *flags, args);
    };
    return c;
}

} // namespace corvane::tools::cli
