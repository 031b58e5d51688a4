/*
 * Streams a channel's decoded audio to standard output as JSON lines or raw PCM. The command
 * checks its flags and turns its argument into either a channel id or tune options, all before a
 * session is opened. runListen then opens the channel, subscribes to its audio and passes frames
 * to ListenOutput until the stream ends, the user stops it or enough rows are written. Cleanup
 * hangs on scope objects, so the order of their declarations is the reverse of the order in which
 * things are undone.
 */
#include "internal/cli/tune/ListenCommand.hpp"

#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/OnExit.hpp"
#include "internal/cli/shell/plots/FFTRows.hpp"
#include "internal/cli/shell/tuning/AudioTap.hpp"
#include "internal/cli/tune/TuneCommand.hpp"
#include "pkg/corvane/Subscription.hpp"

#include <charconv>
#include <ostream>

namespace corvane::tools::cli {

namespace {

const char* kListenLong =
    "listen is the audio feed behind corv tune, for programs: the daemon decodes a station and listen\n"
    "writes the decoded samples to standard output instead of the speakers. It resolves its argument\n"
    "the way tune does (a frequency, a preset, a plan channel), creating a capture and a channel when\n"
    "needed and removing what it created when it ends; given a channel id (chan_...) it taps a channel\n"
    "that is already running and leaves it as it was. It attaches no speaker and leaves the squelch off\n"
    "unless --squelch asks for one, so a script receives every sample. Everything meant for a person\n"
    "goes to standard error.\n"
    "\n"
    "--format json writes one row per line, {seq, sample_index, sample_rate, format, pcm} with pcm\n"
    "Base64-encoded. This row shape is a documented exception to the rule of printing proto3 JSON,\n"
    "because bulk rows have no proto message.\n"
    "--format bin writes the raw PCM frames as the daemon delivers them, back to back and nothing else\n"
    "(mono, little-endian, the sample rate and format named on standard error; S16 in this build).\n"
    "\n"
    "--json asks for the same rows --format json prints, so it changes nothing here; with --format bin\n"
    "it is a usage error.";

const char* kListenExamples =
    "  corv listen 162.55 --count 10                # ten rows of NOAA audio\n"
    "  corv listen noaa --format json | jq .seq      # rows into a tool\n"
    "  corv listen 146.52 --format bin > audio.s16   # raw mono PCM\n"
    "  corv listen chan_01J... --count 1             # tap a channel already running";

} // namespace

// Rate and format stay the same for a whole stream, so the middle of each JSON row is built once.
// A rate of 48000 starts it with ,"sample_rate":48000 and it ends with the opening quote of pcm,
// which frame() closes. The format name is inserted unescaped, which works for protobuf enum
// names.
ListenOutput::ListenOutput(int fd, std::ostream* stream, bool binary, uint32_t sampleRate,
                           std::string formatName)
    : out_(fd, stream), binary_(binary) {
    rowHead_ = ",\"sample_rate\":";
    appendJSONUint(rowHead_, sampleRate);
    rowHead_ += ",\"format\":\"" + formatName + "\",\"pcm\":\"";
}

// An empty payload writes nothing and still succeeds, so no row with an empty pcm appears.
Status ListenOutput::frame(const v1::Frame& frame) {
    if (frame.payload().empty()) {
        return {};
    }
    if (binary_) {
        return out_.put(frame.payload());
    }
    // row_ is a member that is cleared and refilled, so its buffer can be reused from frame to
    // frame.
    row_.clear();
    row_ += "{\"seq\":";
    appendJSONUint(row_, frame.seq());
    row_ += ",\"sample_index\":";
    // A frame without a time reports sample index 0, so the key is present in every row.
    appendJSONUint(row_, frame.has_time() ? frame.time().sample_index() : 0);
    row_ += rowHead_;
    // Base64 has no quotes or backslashes, so the payload needs no JSON escaping.
    appendBase64(row_, frame.payload());
    row_ += "\"}\n";
    return out_.put(row_);
}

// An end by count or by Ctrl-C returns no error unless writing failed. On the way out the follower
// stops first, then the subscription is closed, and last the cleanup from openChannel runs. The
// early returns after teardown is declared run that cleanup too.
MaybeError runListen(const Context& ctx, VerbSession& vs, const TuneOptions& opts,
                     const std::string& channelID, bool binary, int64_t count) {
    auto cleanup = openChannel(ctx, vs, opts, channelID);
    if (!cleanup) {
        return cleanup.error();
    }
    OnExit teardown{*cleanup};
    auto [streamCtx, cancel] = WithCancel(ctx);
    auto sub = vs.Session.Client->SubscribeAudioTap(streamCtx, vs.Session.Channel->channel_id(), 0,
                                                    v1::AUDIO_SAMPLE_FORMAT_UNSPECIFIED, v1::TAP_AUDIO);
    if (!sub) {
        return sub.error();
    }
    std::unique_ptr<Subscription> stream = std::move(*sub);
    // Cancelling comes before Close so that nothing is left waiting on streamCtx. The init capture
    // is there because a structured binding cannot be captured by plain name before C++20.
    OnExit closeStream{[&stream, cancel = cancel] {
        cancel();
        (void)stream->Close();
    }};
    uint32_t rate = 0;
    v1::AudioSampleFormat format = v1::AUDIO_SAMPLE_FORMAT_UNSPECIFIED;
    // Without an audio descriptor the rate stays 0 and the format unspecified, and the rows say
    // so.
    if (stream->Descriptor.has_audio()) {
        rate = stream->Descriptor.audio().sample_rate();
        format = stream->Descriptor.audio().format();
    }
    const std::string formatName = v1::AudioSampleFormat_Name(format);
    const App& app = *vs.app;
    vs.say("streaming %s: %u Hz %s mono. Ctrl-C stops. %s\n", audioWhat(vs).c_str(), rate, formatName.c_str(),
           app.ErrStyle.Muted("from " + vs.Session.Channel->channel_id()).c_str());

    // The snapshot stays current while frames flow, so the teardown sees what is really there.
    MaybeError result;
    {
        SessionFollower follower(vs);
        if (MaybeError e = follower.error()) {
            return *e;
        }

        ListenOutput out(app.StdoutFd, app.Stdout, binary, rate, formatName);
        int64_t written = 0;
        v1::Frame frame;
        for (;;) {
            const Take t = stream->Frames().pop(frame, streamCtx);
            if (t == Take::Stopped) {
                break;
            }
            if (t == Take::Closed) {
                MaybeError final = stream->Err();
                // An error that arrives once ctx is done is taken as part of the stop the user
                // asked for; otherwise it becomes the command's result.
                if (final && !ctx.done()) {
                    result = final;
                }
                break;
            }
            // Skipped before counting, so --count 10 means ten rows written and not ten frames
            // received.
            if (frame.payload().empty()) {
                continue;
            }
            if (Status st = out.frame(frame); !st) {
                result = st.error();
                break;
            }
            ++written;
            // A count of 0 or below sets no limit. This break passes over the flush below, so the
            // last row relies on the flush after the loop.
            if (count > 0 && written >= count) {
                break;
            }
            // Flushing after every row lets a program reading the pipe see each one as it comes.
            if (Status st = out.flush(); !st) {
                result = st.error();
                break;
            }
        }
        // This flush covers every way out of the loop, but an earlier error is kept as the result.
        if (Status st = out.flush(); !st && !result) {
            result = st.error();
        }
    }
    return result;
}

CommandPtr newListenCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "listen <frequency|preset|channel>";
    c->Short = "Stream a channel's decoded audio, for tools";
    c->Long = kListenLong;
    c->Example = kListenExamples;
    c->GroupID = "data";
    c->Args = MaximumNArgs(1);
    auto flags = std::make_shared<TuneFlags>();
    addSignalFlags(*c, *flags, true, SquelchUnset::off);
    struct Own {
        std::string format = "json";
        std::string count = "0";
    };
    // The flags store raw pointers to these strings, and the copy of own captured by Run keeps
    // them alive after this function returns.
    auto own = std::make_shared<Own>();
    c->AddFlag(textFlag("format", &own->format,
                        "output format: json (one row per line) or bin (raw PCM frames, see below)", "json"));
    c->AddFlag([&] {
        Flag f;
        f.name = "count";
        f.valueType = "int";
        f.usage = "stop after this many rows, e.g. 10 (default: until Ctrl-C)";
        f.defValue = "0";
        f.textTarget = &own->count;
        // The whole text must be a number that fits: "10x" fails because parsing stops before the
        // end, and a value too large for int64_t fails through ec.
        f.check = [](const std::string& v) -> MaybeError {
            int64_t n = 0;
            auto r = std::from_chars(v.data(), v.data() + v.size(), n);
            if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size()) {
                return Error::text("invalid argument \"" + v +
                                   "\" for \"--count\" flag: give a whole "
                                   "number of rows");
            }
            return std::nullopt;
        };
        return f;
    }());
    c->Run = [&app, flags, own](const Context& ctx, Command& cmd,
                                const std::vector<std::string>& args) -> MaybeError {
        // Flag mistakes are reported before openSession, so they do not depend on a running
        // daemon.
        if (own->format != "json" && own->format != "bin") {
            return usageError(Error::text("--format must be json or bin"));
        }
        const bool binary = own->format == "bin";
        if (app.JSON && binary) {
            return usageError(Error::text("--format bin contradicts --json: bin writes raw PCM frames, "
                                          "--json the documented rows (the default)"));
        }
        int64_t count = 0;
        // The result is not looked at here because refusing bad text is the job of the flag's own
        // check.
        std::from_chars(own->count.data(), own->count.data() + own->count.size(), count);
        auto target = tapTarget(cmd, *flags, "listen", args.empty() ? "" : args[0], tapTuneFlags());
        if (!target) {
            return target.error();
        }
        auto vs = openSession(ctx, app);
        if (!vs) {
            return vs.error();
        }
        // Set before runListen prints its first message, since standard output must carry nothing
        // but audio data.
        vs->proseToStderr = true;
        // Declared here so that it outlives the call to runListen, whose own cleanup still needs
        // the session.
        SessionCloser closer{*vs};
        TuneOptions opts;
        std::string channelID;
        // A channel id taps what is already running, so opts keeps its defaults and no device is
        // picked. Only tune options need a device, since they may have to create a capture.
        if (const auto* id = std::get_if<std::string>(&*target)) {
            channelID = *id;
        } else {
            opts = std::get<TuneOptions>(*target);
            auto dev = pickDevice(vs->Session.State, opts.device);
            if (!dev) {
                return dev.error();
            }
            vs->device = *dev;
        }
        return runListen(ctx, *vs, opts, channelID, binary, count);
    };
    return c;
}

} // namespace corvane::tools::cli
