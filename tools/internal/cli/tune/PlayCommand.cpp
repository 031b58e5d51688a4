/*
 * Plays a recording by attaching its file to the daemon as a file device, tuning that device with
 * runTune and detaching it afterwards. runPlay checks the span flags, the path, the sidecar and
 * --freq before it opens a session, so a mistake in those attaches nothing. Once the attach
 * succeeds, a scope guard owns the device and gives it up only after a persistent run has gone
 * well. An audio recording does not reach the attach: resolveRecordingPlayPath plays it and comes
 * back with an error value even after a normal end, which makes runPlay return.
 */
#include "internal/cli/tune/PlayCommand.hpp"

#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/NumberFlag.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/DialTarget.hpp"
#include "internal/cli/shell/tuning/MeterLines.hpp"
#include "internal/cli/tune/PlaySidecar.hpp"
#include "internal/cli/tune/TuneCommand.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <ostream>

namespace corvane::tools::cli {

namespace {

// The defaults promised here are carried out in runPlay (frequency, bandwidth) and sidecarMode
// (mode), so a change there needs a matching change in this text.
const char* kPlayLong =
    "play attaches an IQ recording (a .cf32 file) to the daemon as a pretend radio and tunes it as\n"
    "corv tune would, so corv set adjusts it and corv spectrum shows it.\n"
    "\n"
    "The frequency defaults to the file's centre from the .json sidecar beside it (center_hz plus\n"
    "the first 'expect' offset) and the mode to the first 'expect' entry's mode; --mode and --freq\n"
    "override them.\n"
    "\n"
    "The pretend radio is removed on exit unless --persistent; then 'corv stop' removes the channel\n"
    "and 'corv devices detach <id>' the pretend radio. No hardware is needed.\n"
    "\n"
    "A recording 'corv record' made is named by its id or corv://recordings/ URI: an IQ one is tuned\n"
    "as above, an audio one is played by the daemon through its own speakers, where on a terminal\n"
    "space pauses and resumes it. --over plays one over of a gated audio recording's part (1 is the\n"
    "first time the squelch opened), from half a second before it to half a second after it closed;\n"
    "--from and --to play a stretch of the part in capture samples, on the timeline that 'corv\n"
    "recordings show --json' and the part's sidecar give.";

// Zero and empty values mean that the flag was not given. runPlay and the recording lookup rely on
// that, so `--part 0` behaves like no --part at all.
struct PlayFlags {
    TuneFlags tune;
    bool loop = false;
    int part = 0;
    PlaySpan span;
    std::string freq;
};

// The pointer leads into the descriptor's own map, so it is valid only while that descriptor lives
// and is not modified.
const v1::FeatureValue* feature(const v1::DeviceDescriptor& device, const std::string& name) {
    const auto it = device.features().find(name);
    return it == device.features().end() ? nullptr : &it->second;
}

// The file as an absolute path, or why it cannot be played.
Result<std::string> playableFile(const App& app, const std::string& typed) {
    // The daemon receives this path and is a separate process, so a relative path could mean
    // another directory there. When no absolute form can be made, the typed text is used as it is.
    std::error_code ec;
    std::string path = std::filesystem::absolute(typed, ec).string();
    if (ec) {
        path = typed;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        return path;
    }
    // errno is saved at once because building the message strings below may overwrite it.
    const int err = errno;
    if (err != ENOENT && err != ENOTDIR) {
        return Error::text("stat " + path + ": " + std::strerror(err));
    }
    // A word with neither a slash nor a dot looks like an id rather than a file: `tape` gets the
    // hint about listing recordings, `tape.cf32` the one about IQ files.
    const std::string hint = typed.find_first_of("/.") == std::string::npos
                                 ? "check the path. If you meant a recording, " +
                                       app.ErrStyle.Cmd("corv recordings") + " lists them by id"
                                 : "check the path; corv play takes a .cf32 IQ recording (the fixtures/ "
                                   "directory has some)";
    return usageError(fileMissing(path, hint));
}

// Problems are warnings: the run's own result stands.
void detachFileDevice(const Context& ctx, VerbSession& vs) {
    // The id comes from vs.device, so the caller must have stored the attached descriptor in the
    // session before this can run.
    const std::string id = vs.device.device_id();
    auto [cleanup, cancel] = CleanupContext(ctx, std::chrono::seconds(2));
    v1::DetachFileDeviceRequest req;
    req.set_device_id(id);
    Client& client = *vs.Session.Client;
    auto done = client.call<v1::Empty>(cleanup, [&](grpc::ClientContext* c, v1::Empty* resp) {
        return client.ControlStub().DetachFileDevice(c, req, resp);
    });
    cancel();
    // DEVICE_NOT_FOUND counts as success, since the device being gone is the state wanted here.
    if (!done.ok() && Code(done.error()) != "DEVICE_NOT_FOUND") {
        *vs.app->Stderr << "warning: could not detach file device " << id << ": " << done.error().message()
                        << "; detach it with: corv devices detach " << id << "\n";
        vs.app->Stderr->flush();
    }
}

MaybeError runPlay(const Context& ctx, App& app, const PlayFlags& flags, std::string arg) {
    if (MaybeError e = refuseSpan(flags.span, arg, app.JSON)) {
        return e;
    }
    // Past this block arg is a plain file path, either as typed or as the file of an IQ part. An
    // audio recording leaves through the error return, with the done error if it played to its
    // end.
    if (namesARecording(arg)) {
        auto iq = resolveRecordingPlayPath(ctx, app, arg, flags.part, flags.span);
        if (!iq.ok()) {
            return iq.error();
        }
        arg = *iq;
    }
    auto path = playableFile(app, arg);
    if (!path.ok()) {
        return path.error();
    }
    auto sidecar = readSidecar(*path);
    if (!sidecar.ok()) {
        return sidecar.error();
    }
    const SidecarMode mode = sidecarMode(*sidecar);
    // The flags are const, so the sidecar's bandwidth goes into a copy, and only when the user
    // gave none. It is written as flag text, 12500 becoming "12500Hz", so that tune.parse handles
    // it like a typed value.
    TuneFlags tune = flags.tune;
    if (!sidecar->expect.empty() && tune.bw.empty() && sidecar->expect.front().bandwidthHz > 0) {
        tune.bw = std::to_string(sidecar->expect.front().bandwidthHz) + "Hz";
    }
    std::optional<uint64_t> freq;
    if (!flags.freq.empty()) {
        auto dial = resolveDial(flags.freq, "146.52 (MHz)", nullptr);
        if (!dial.ok()) {
            return usageError(Error::text("--freq " + dial.error().message()));
        }
        freq = dial->hz;
    }

    auto vs = openSession(ctx, app);
    if (!vs.ok()) {
        return vs.error();
    }
    vs->proseToStderr = true;
    // Declared before the Detach guard and therefore destroyed after it: the detach call still
    // needs the open session.
    SessionCloser closer{*vs};
    v1::AttachFileDeviceRequest req;
    req.set_path(*path);
    req.set_loop(flags.loop);
    Client& client = *vs->Session.Client;
    auto device =
        client.call<v1::DeviceDescriptor>(ctx, [&](grpc::ClientContext* c, v1::DeviceDescriptor* resp) {
            return client.ControlStub().AttachFileDevice(c, req, resp);
        });
    if (!device.ok()) {
        return device.error();
    }
    // This has to come before the guard below, whose destructor reads the device id from the
    // session.
    vs->device = *device;
    // It stays false until runTune has succeeded with --persistent, so a persistent run that fails
    // still detaches its device.
    bool keep = false;
    struct Detach {
        const Context& ctx;
        VerbSession& vs;
        bool& keep;
        ~Detach() {
            if (!keep) {
                detachFileDevice(ctx, vs);
            }
        }
    } detach{ctx, *vs, keep};

    // A centre of 0 means the sidecar gave none; the bottom of the device's first tuning range
    // then stands in, if it has one.
    uint64_t center = sidecar->centerHz;
    if (center == 0 && device->tuning_ranges_size() > 0) {
        center = device->tuning_ranges(0).min_hz();
    }
    // The dial is chosen in this order: --freq, the centre plus the first expect offset, the bare
    // centre. The capture centre set further down stays at the file's own centre whichever of them
    // wins.
    uint64_t hz = center;
    if (freq) {
        hz = *freq;
    } else if (!sidecar->expect.empty()) {
        // The sum is signed because an offset can lie below the centre: 146520000 with an offset
        // of -20000 gives 146500000.
        hz = static_cast<uint64_t>(static_cast<int64_t>(center) + sidecar->expect.front().offsetHz);
    }
    auto opts = tune.parse(flags.freq, hz, mode.mode, mode.reason, 0);
    if (!opts.ok()) {
        return opts.error();
    }
    opts->captureCenter = center;
    // Automatic squelch is switched off unless the user gave a squelch setting, whatever
    // tune.parse chose by default.
    if (tune.squelch.empty()) {
        opts->squelchAuto = false;
    }
    vs->sourceLine = playedSource(*path, *device);
    if (MaybeError e = runTune(ctx, *vs, *opts)) {
        return e;
    }
    if (opts->persistent) {
        keep = true;
        *app.Stdout << "device " << device->device_id() << "\n";
        if (MaybeError e = flushed(*app.Stdout)) {
            return e;
        }
        vs->say("the file device stays attached; detach with: corv devices detach %s\n",
                device->device_id().c_str());
    }
    return std::nullopt;
}

} // namespace

// A span that is not set passes at once, so the later checks see at least one of the three values.
// The first mismatch found is the one reported: `--over 2 --from 100` is refused for the
// combination before the argument is looked at. A negative --over counts as set and gets its own
// message, while `--over 0` cannot be told from leaving it out.
MaybeError refuseSpan(const PlaySpan& span, const std::string& arg, bool json) {
    if (!span.set()) {
        return std::nullopt;
    }
    if (span.over != 0 && (span.from != 0 || span.to != 0)) {
        return usageError(
            Error::text("--over chooses the stretch itself; give it or --from and --to, not both"));
    }
    if (span.over < 0) {
        return usageError(Error::text("--over counts from 1, the first time the squelch opened in the part"));
    }
    if (!namesARecording(arg)) {
        return usageError(
            Error::text("--from, --to and --over play part of a recording corv kept; name it by "
                        "its id or corv://recordings/ URI"));
    }
    if (json) {
        return usageError(Error::text("--json prints the part's path and plays nothing, so --from, --to and "
                                      "--over do not apply; drop one or the other"));
    }
    return std::nullopt;
}

std::string playedSource(const std::string& path, const v1::DeviceDescriptor& device) {
    std::string out = std::filesystem::path(path).filename().string();
    if (const v1::FeatureValue* d = feature(device, "duration_s")) {
        // The duration may arrive as a floating point or an integer feature. Another kind yields
        // 0, and a duration that is not positive is left out of the text.
        const double seconds = d->value_case() == v1::FeatureValue::kNumber ? d->number()
                               : d->value_case() == v1::FeatureValue::kInteger
                                   ? static_cast<double>(d->integer())
                                   : 0;
        if (seconds > 0) {
            out += ", " + fmtDuration(seconds);
        }
    }
    if (device.sample_rates_size() > 0) {
        // Three significant digits are kept: 2400000 prints as 2.4 and 2048000 as 2.05.
        out += strf(" at %.3g MSPS", static_cast<double>(device.sample_rates(0)) / 1e6);
    }
    if (const v1::FeatureValue* l = feature(device, "loop");
        l != nullptr && l->value_case() == v1::FeatureValue::kFlag && l->flag()) {
        out += ", looping";
    }
    return out;
}

CommandPtr newPlayCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "play <file.cf32>";
    c->Short = "Listen to a recording as if it were a radio";
    c->Long = kPlayLong;
    c->Example = exampleLines({
        {"corv play fixtures/nfm_tone.cf32", "decode a fixture and listen"},
        {"corv play recording.cf32 --loop", "keep playing until Ctrl-C"},
        {"corv play recording.cf32 --freq 146.52 --mode nfm", ""},
        {"corv play recording.cf32 --persistent --json", "leave it running, print ids"},
        {"corv play job_01J... --part 2 --over 3", "the third over of part 2"},
    });
    c->GroupID = "listening";
    c->Args = ExactArgs(1);
    // The flag objects hold raw pointers into this struct, and the Run lambda holds a shared
    // pointer to it, which keeps the targets alive after this function returns. The app is
    // captured by reference and must outlive the command.
    auto flags = std::make_shared<PlayFlags>();
    addTuneFlags(*c, flags->tune, false);
    Flag loop;
    loop.name = "loop";
    loop.usage = "start over when the file ends, until Ctrl-C (default: stop at the end)";
    loop.boolTarget = &flags->loop;
    c->AddFlag(std::move(loop));
    c->AddFlag(
        numberFlag("part", &flags->part, "int",
                   "which part of a corv://recordings/ recording to play, e.g. 2 (default: the first)"));
    c->AddFlag(numberFlag("over", &flags->span.over, "int",
                          "play one over of the part, by its number in the part, e.g. 3 (default: the whole "
                          "part)"));
    c->AddFlag(numberFlag("from", &flags->span.from, "uint",
                          "play the part from this capture sample on (default: its start)"));
    c->AddFlag(numberFlag("to", &flags->span.to, "uint",
                          "play the part up to this capture sample (default: its end)"));
    Flag freq;
    freq.name = "freq";
    freq.valueType = "string";
    freq.usage =
        "frequency to listen to within the recording; a bare number is MHz, e.g. 146.52 (default: the "
        "file's centre plus its first expect offset)";
    freq.textTarget = &flags->freq;
    c->AddFlag(std::move(freq));
    // args[0] relies on the ExactArgs(1) rule set above.
    c->Run = [&app, flags](const Context& ctx, Command&, const std::vector<std::string>& args) -> MaybeError {
        return runPlay(ctx, app, *flags, args[0]);
    };
    return c;
}

} // namespace corvane::tools::cli
