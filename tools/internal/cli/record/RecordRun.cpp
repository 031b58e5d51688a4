/*
 * Carries a recording from the start request to the closing words. runRecord starts the job, may
 * attach the daemon's speakers, waits briefly for the manifest so that the banner can describe
 * what is really being written, and then follows the job until it ends or the context does. One
 * Notifier, hooked to the session's event queue before the start, serves the pauses and the follow
 * loop. An interrupt does not abandon a running job: it is cancelled under a separate cleanup
 * context. The helpers in between word the banner, the closing lines and the errors.
 */
#include "internal/cli/record/RecordRun.hpp"

#include "internal/cli/shell/ScanProgress.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "internal/cli/shell/plots/Charts.hpp"
#include "internal/cli/shell/tuning/JobWords.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"
#include "internal/ui/Sanitize.hpp"
#include "pkg/bandplan/Lookup.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/corvane/base/Notifier.hpp"
#include "pkg/units/Frequency.hpp"

#include <ostream>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;
using namespace std::chrono_literals;

namespace {

// Serves three uses that must agree: recognising a result URI, building one from a job id, and
// asking the client for the local directory.
constexpr const char* kRecordingsPrefix = "corv://recordings/";
// The time given to calls that have to go out even after an interrupt: the start, the sink's
// detach and the cancel.
constexpr auto kCleanup = 2s;
constexpr auto kPoll = 50ms;
// With a pause of 50 ms this allows about 40 tries, fewer when the calls themselves are slow.
constexpr auto kWaitLimit = 2s;

// Waits until the time passes or ctx ends; other wake-ups of the notifier are slept through.
void pauseUntil(const Context& ctx, Notifier& wake, Clock::time_point until) {
    // The generation is read afresh on each turn, unlike in followRecord, since a missed wake-up
    // does no harm to a plain pause. The context's deadline caps the wait.
    while (!ctx.done() && Clock::now() < until) {
        wake.wait(wake.generation(), std::min(until, ctx.deadline()), ctx.stopToken());
    }
}

void warn(const VerbSession& vs, const std::string& text) {
    *vs.app->Stderr << vs.app->ErrStyle.Warn(text) << "\n";
    vs.app->Stderr->flush();
}

// Appends the error code in brackets if there is one: the detail "no space" with the code "X"
// reads "no space [X]".
Error failedJob(const v1::Job& job) {
    std::string message = job.status_detail();
    if (!job.error().code().empty()) {
        message += " [" + job.error().code() + "]";
    }
    return Error::exit(kExitFailure, message);
}

// Changes an ASCII lower-case first letter only; an empty word, a digit or a multi-byte character
// comes back as it was.
std::string capitalised(std::string word) {
    if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') {
        word[0] = static_cast<char>(word[0] - 'a' + 'A');
    }
    return word;
}

std::string label(const ui::Style& style, const std::string& word) {
    return style.Label(word) + " ";
}

} // namespace

// Takes the first result that is a recording. A job that has just started may list none, so the
// URI is then built from its id, which gives runRecord something to print either way.
std::string recordingURI(const v1::Job& job) {
    for (const auto& uri : job.result_uris()) {
        if (uri.rfind(kRecordingsPrefix, 0) == 0) {
            return uri;
        }
    }
    return kRecordingsPrefix + job.job_id();
}

// Finds the channel to listen to. A channel target is returned as it is; for a frequency the
// daemon's state is polled until a channel owned by a job shows the requested frequency. An empty
// string means the time ran out or the context ended.
std::string recordChannel(const Context& ctx, VerbSession& vs, Notifier& wake, const v1::Job&,
                          const RecordOptions& opts) {
    if (!opts.channelID.empty()) {
        return opts.channelID;
    }
    const auto first = Clock::now();
    while (true) {
        auto state = vs.Session.Client->State(ctx);
        // A failed state call is not reported; the next round simply tries again until the limit.
        if (state.ok()) {
            for (const auto& ch : state->channels()) {
                if (ch.has_owner() && ch.owner().kind() == "job" && ch.required_hz() == opts.freqHz) {
                    // The id is copied out first, because ch refers into the state that the next
                    // line moves from.
                    const std::string id = ch.channel_id();
                    vs.Session.State = std::move(*state);
                    return id;
                }
            }
        }
        const auto next = Clock::now() + kPoll;
        // Checked before sleeping, so the function gives up rather than begin a pause that would
        // end past the limit.
        if (ctx.done() || next - first > kWaitLimit) {
            return "";
        }
        pauseUntil(ctx, wake, next);
    }
}

// The recording is already running here, so a failure is only warned about. The empty return tells
// runRecord that there is no sink to detach and no audio line to show.
std::string attachRecordAudio(const Context& ctx, VerbSession& vs, Notifier& wake, const v1::Job& job,
                              const RecordOptions& opts) {
    const std::string channel = recordChannel(ctx, vs, wake, job, opts);
    if (channel.empty()) {
        warn(vs, "could not find the channel the recording is on; it is recording, but nothing is playing");
        return "";
    }
    v1::AttachSinkRequest req;
    req.set_channel_id(channel);
    req.mutable_sink()->mutable_system_audio()->set_volume(1.0);
    Client& client = *vs.Session.Client;
    auto sink = client.call<v1::Sink>(ctx, [&](grpc::ClientContext* cc, v1::Sink* out) {
        return client.ControlStub().AttachSink(cc, req, out);
    });
    if (sink.ok()) {
        return sink->sink_id();
    }
    if (Code(sink.error()) == "PLATFORM_UNSUPPORTED") {
        warn(vs, "system audio is not available on the daemon's host; recording without it");
    } else {
        const std::string message = daemonMessage(sink.error());
        // Falls back to the error's own message when daemonMessage gives nothing, so the warning
        // has a reason where either one does.
        warn(vs, "could not play the recording: " +
                     ui::sanitize(message.empty() ? sink.error().message() : message));
    }
    return "";
}

// Has three outcomes: a manifest with its directory, the job if it ended without a readable
// manifest, or an empty result after about two seconds or an interrupt. The caller must cope with
// the empty one, as recordBanner does by using the options instead.
ManifestWait awaitManifest(const Context& ctx, VerbSession& vs, Notifier& wake, const std::string& jobID) {
    Client& client = *vs.Session.Client;
    const auto first = Clock::now();
    while (!ctx.done()) {
        // The manifest is tried before the job's state, so a short recording that is already over
        // still yields its manifest. Failures of either call lead to another round.
        auto dir = client.ResolveLocalPath(ctx, kRecordingsPrefix + jobID);
        if (dir.ok()) {
            auto manifest = ReadRecordingManifest(*dir);
            if (manifest.ok()) {
                return {std::move(*manifest), *dir, std::nullopt};
            }
        }
        auto job = client.GetJob(ctx, jobID);
        if (job.ok() && !jobRunning(*job)) {
            return {std::nullopt, "", std::move(*job)};
        }
        const auto next = Clock::now() + kPoll;
        if (next - first > kWaitLimit) {
            break;
        }
        pauseUntil(ctx, wake, next);
    }
    return {};
}

// Returns the latest known job. An interrupt is not an error here: the job comes back as last
// seen, and runRecord tells the case apart by the ended context and a job still running. Errors
// are returned when the stream, a poll or the JSON output fails.
std::pair<v1::Job, MaybeError> followRecord(const Context& ctx, VerbSession& vs, Notifier& wake,
                                            const v1::Job& job) {
    App& app = *vs.app;
    ScanProgress progress;
    progress.app = &app;
    progress.tty = app.IsErrTTY && app.IsErrTTY() && !app.JSON;
    // Clears the progress line on whichever return path is taken, so later output does not land
    // behind it.
    struct Clear {
        ScanProgress& p;
        ~Clear() { p.clear(); }
    } clear{progress};
    auto show = [&](const v1::Job& j) { progress.show(ui::sanitize(j.status_detail())); };
    // The poll backs up the event stream: a job whose end did not arrive as an event is still
    // noticed at the next tick.
    Ticker ticker(2s);
    v1::Job last = job;
    Client& client = *vs.Session.Client;
    // A poll or a read after the stream ended: a failure is the answer unless we were interrupted.
    auto read = [&]() -> std::optional<std::pair<v1::Job, MaybeError>> {
        auto got = client.GetJob(ctx, job.job_id());
        if (!got.ok()) {
            if (ctx.done()) {
                return std::pair{last, MaybeError()};
            }
            return std::pair{last, MaybeError(got.error())};
        }
        // Polls print JSON only if the detail changed, so a quiet recording does not repeat the
        // same line every two seconds.
        if (app.JSON && got->status_detail() != last.status_detail()) {
            if (MaybeError e = app.printJSON(*got)) {
                return std::pair{last, e};
            }
        }
        if (!jobRunning(*got)) {
            return std::pair{*got, MaybeError()};
        }
        show(*got);
        last = *got;
        return std::nullopt;
    };
    while (true) {
        // Must be read before the queue is tried. An event arriving between tryPop and the wait
        // then changes the generation and ends the wait at once; read later, it could be slept
        // through until the next tick.
        const uint64_t seen = wake.generation();
        if (ctx.done()) {
            return {last, std::nullopt};
        }
        v1::Event event;
        const Take t = vs.Session.Events().tryPop(event);
        if (t == Take::Closed) {
            const std::optional<MaybeError> final = vs.Session.Events().final();
            // Both layers must be set for a stream error: the optional says that a final result
            // exists, the value inside that it is a failure. After an interrupt the error is
            // dropped, as ending the stream was then expected.
            if (final && *final && !ctx.done()) {
                return {last, *final};
            }
            // The stream ended without an error of its own, so one direct read supplies the job's
            // state.
            auto got = client.GetJob(ctx, job.job_id());
            if (got.ok()) {
                return {*got, std::nullopt};
            }
            return {last, ctx.done() ? MaybeError() : MaybeError(got.error())};
        }
        if (t == Take::Value) {
            if (event.has_job() && event.job().job_id() == job.job_id()) {
                if (app.JSON) {
                    if (MaybeError e = app.printJSON(event.job())) {
                        return {last, e};
                    }
                }
                if (!jobRunning(event.job())) {
                    return {event.job(), std::nullopt};
                }
                show(event.job());
                last = event.job();
            } else {
                // Events about other things keep the session's state current, which the banner and
                // the channel lookup also use.
                vs.Session.Apply(event);
            }
            // Goes back to the queue first, so waiting events are drained before a poll or a
            // sleep.
            continue;
        }
        if (ticker.due(Clock::now())) {
            if (auto done = read()) {
                return *done;
            }
            continue;
        }
        // Wakes for a new event, the next poll or the context's end, whichever comes first.
        wake.wait(seen, std::min(ticker.next(), ctx.deadline()), ctx.stopToken());
    }
}

// Zero stands for "not given" and is replaced by def. From one second on the wording comes from
// forPhrase; below that it is whole milliseconds, so 500ms reads "500 ms".
std::string recordSpan(std::chrono::nanoseconds d, std::chrono::nanoseconds def) {
    if (d == std::chrono::nanoseconds::zero()) {
        d = def;
    }
    if (d >= 1s) {
        return forPhrase(std::chrono::duration<double>(d));
    }
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

// Prefers what the manifest says over what was asked for. With a channel target and no manifest
// the frequency is 0, so the channel id stands alone, without a band note.
std::string recordWhat(const RecordingManifest* manifest, const RecordOptions& opts) {
    const uint64_t hz =
        manifest != nullptr && manifest->FrequencyHz != 0 ? manifest->FrequencyHz : opts.freqHz;
    std::string place = hz != 0 ? units::FormatFrequency(hz) : "";
    if (!opts.channelID.empty()) {
        place += (place.empty() ? "" : " ") + opts.channelID;
    }
    std::vector<std::string> notes;
    if (!opts.iq) {
        if (manifest != nullptr && !manifest->Mode.empty()) {
            notes.push_back(ui::sanitize(manifest->Mode));
        } else if (opts.mode != v1::DEMOD_MODE_UNSPECIFIED) {
            notes.push_back(upperModeName(opts.mode));
        }
    }
    if (hz != 0) {
        if (auto band = bandplan::BandFor(hz)) {
            notes.push_back(band->Name);
        }
    }
    return notes.empty() ? place : place + " (" + joinText(notes, ", ") + ")";
}

// The sample rate is known from the manifest alone. 2400000 samples a second read "2.400 MSPS" for
// IQ, and 48000 read "48 kHz mono" for audio.
std::string recordFormat(const RecordingManifest* manifest, const RecordOptions& opts) {
    if (manifest == nullptr) {
        return opts.iq ? "raw samples, cf32" : "audio WAV";
    }
    if (manifest->Kind == "iq") {
        return "raw samples, cf32 at " + FormatFixed(static_cast<double>(manifest->SampleRate) / 1e6, 3) +
               " MSPS";
    }
    return "audio WAV, " + FormatG(static_cast<double>(manifest->SampleRate) / 1e3) + " kHz mono";
}

// Completes the banner's "Until" label. If both a duration and a quiet limit are set, the duration
// is the one named.
std::string recordUntil(const RecordOptions& opts) {
    if (opts.forDur > std::chrono::nanoseconds::zero()) {
        return recordSpan(opts.forDur, opts.forDur) + " have passed";
    }
    if (opts.quiet > std::chrono::nanoseconds::zero()) {
        return recordSpan(opts.quiet, opts.quiet) + " with nothing on the air";
    }
    return "cancelled";
}

// Looks up the gain elements of the radio named in the manifest; an empty result means that it
// names none or that no listed device matches.
GainElements manifestGainElements(const DeviceList& devices, const RecordingManifest& manifest) {
    if (!manifest.Device) {
        return {};
    }
    const RecordingDevice& want = *manifest.Device;
    for (const auto& d : devices) {
        // Two radios without a serial would compare equal on driver and serial, so the model has
        // to match as well when the serial is empty.
        if (d.driver() == want.Driver && d.serial() == want.Serial &&
            (!want.Serial.empty() || d.model() == want.Model)) {
            return d.gain_elements();
        }
    }
    return {};
}

// An empty string makes recordBanner leave out the radio line. The manifest's gains are copied
// into GainStates because stageGainWords takes that form.
std::string recordRadio(const RecordingManifest& manifest, const GainElements& elements) {
    if (!manifest.Device || manifest.Device->Model.empty() || manifest.Gains.empty()) {
        return "";
    }
    GainStates states;
    for (const auto& g : manifest.Gains) {
        v1::GainState* s = states.Add();
        s->set_element(g.Element);
        s->set_db(g.ValueDB);
    }
    return ui::sanitize(manifest.Device->Model) + ", " + stageGainWords(states, elements);
}

// The labels are padded to the nine letters of "Recording" so that the texts line up. A null
// manifest or an empty directory drops the lines that depend on it.
std::string recordBanner(const VerbSession& vs, const RecordingManifest* manifest,
                         const std::string& directory, bool playing, const RecordOptions& opts) {
    const ui::Style& style = vs.proseStyle();
    std::vector<std::string> lines;
    lines.push_back(label(style, "Recording") + recordWhat(manifest, opts));
    lines.push_back(label(style, "Writing  ") + recordFormat(manifest, opts));
    if (opts.gated) {
        std::string gate =
            "squelch, " + recordSpan(opts.pre, 500ms) + " pre-roll, " + recordSpan(opts.hang, 5s) + " hang";
        // The manifest's values replace those from the options, since it describes the recording
        // as made; the defaults of 500 ms and 5 s fill in for zeros in both cases.
        if (manifest != nullptr && manifest->Gate) {
            gate = "squelch, " + recordSpan(std::chrono::milliseconds(manifest->Gate->PreRollMs), 500ms) +
                   " pre-roll, " + recordSpan(std::chrono::milliseconds(manifest->Gate->HangMs), 5s) +
                   " hang";
        }
        if (manifest != nullptr && manifest->SquelchDBFS) {
            gate += ", below " + FormatFixed(*manifest->SquelchDBFS, 0) + " dBFS is silence";
        }
        lines.push_back(label(style, "Gate     ") + gate);
    }
    if (manifest != nullptr) {
        const std::string radio =
            recordRadio(*manifest, manifestGainElements(vs.Session.State.devices(), *manifest));
        if (!radio.empty()) {
            lines.push_back(label(style, "Radio    ") + radio);
        }
    }
    lines.push_back(label(style, "Until    ") + recordUntil(opts));
    if (playing) {
        lines.push_back(label(style, "Audio    ") + "playing through the daemon's speakers while it records");
    }
    if (!directory.empty()) {
        lines.push_back(style.Muted(ui::sanitize(directory)));
    }
    if (!opts.detach) {
        lines.push_back(style.Muted("Ctrl-C stops; the recording stays."));
    }
    return joinText(lines, "\n");
}

// Splits the detail at its first blank and styles the first word: "recorded 30 s" becomes the
// label "Recorded" followed by "30 s". A detail without a blank is all label, and an empty one
// falls back to the job's state word.
std::string recordClosing(const VerbSession& vs, const v1::Job& final, const std::string& jobID, bool iq) {
    const ui::Style& style = vs.proseStyle();
    const std::string detail = ui::sanitize(final.status_detail());
    std::string head;
    if (detail.empty()) {
        head = style.Label(capitalised(jobStateWord(final)));
    } else {
        const auto blank = detail.find(' ');
        head = style.Label(capitalised(detail.substr(0, blank)));
        if (blank != std::string::npos) {
            head += " " + detail.substr(blank + 1);
        }
    }
    return head + "\n" + style.Muted("Next: ") +
           style.Cmd((iq ? "corv play " : "corv recordings show ") + jobID);
}

// Adds a next step to the codes a user can act on and keeps the original error inside the friendly
// one. Other codes pass through unchanged.
Error recordFailure(const VerbSession& vs, const Error& err, const RecordOptions& opts) {
    const ui::Style& style = vs.app->ErrStyle;
    const std::string code = Code(err);
    const DaemonError* d = err.find<DaemonError>();
    const std::string message = d != nullptr ? d->message : "";
    // The trailing underscore is needed because "or" is an operator token in C++.
    auto or_ = [&](const char* fallback) { return message.empty() ? std::string(fallback) : message; };
    if (code == "DEVICE_BUSY") {
        return Error::friendly(or_("the radio is busy") + ". " +
                                   style.Cmd("corv record " + opts.input + " --take-over") +
                                   " records anyway, and hands the radio back afterwards",
                               err);
    }
    if (code == "NO_DEVICE" || code == "FREQ_OUT_OF_RANGE") {
        return Error::friendly(or_("no radio here can hear that") + ". " + style.Cmd("corv devices") +
                                   " lists what is here and what it can tune",
                               err);
    }
    if (code == "FAILED_PRECONDITION") {
        return Error::friendly(or_("the recording cannot start"), err);
    }
    return err;
}

MaybeError runRecord(const Context& ctx, VerbSession& vs, const RecordOptions& opts) {
    App& app = *vs.app;
    Client& client = *vs.Session.Client;
    auto wake = std::make_shared<Notifier>();
    // Set before the start request, so that events from the new job can already wake the loops
    // below.
    vs.Session.Events().setNotifier(wake);

    // The start goes out under a context of its own: were it cancelled mid-call the daemon could
    // hold a recording nobody knows to stop. An interrupt meanwhile is acted on once it answers.
    v1::Job job;
    {
        auto [startCtx, cancelStart] = CleanupContext(ctx, kCleanup);
        auto started = client.StartRecord(startCtx, opts.config());
        cancelStart();
        if (!started.ok()) {
            return recordFailure(vs, started.error(), opts);
        }
        job = std::move(*started);
    }
    const std::string uri = recordingURI(job);
    // Taken once, so that the steps below agree: after an early interrupt the sink, banner and
    // follow loop are skipped and control goes straight to the cancel.
    const bool interruptedAtStart = ctx.done();

    std::string sinkID;
    if (opts.listen && !interruptedAtStart) {
        sinkID = attachRecordAudio(ctx, vs, *wake, job, opts);
    }
    // Detaches the speakers on the returns that follow, early ones included. It uses a cleanup
    // context because ctx may have ended by then. Since parse refuses --listen with --detach, a
    // detached recording has no sink to lose here.
    struct SinkDetach {
        const Context& ctx;
        Client& client;
        const std::string& id;
        ~SinkDetach() {
            if (!id.empty()) {
                auto [cleanup, cancel] = CleanupContext(ctx, kCleanup);
                (void)client.DetachSink(cleanup, id);
                cancel();
            }
        }
    } detachSink{ctx, client, sinkID};

    v1::Job last = job;
    if (!interruptedAtStart) {
        if (app.JSON) {
            if (MaybeError e = app.printJSON(job)) {
                return e;
            }
        } else {
            ManifestWait wait = awaitManifest(ctx, vs, *wake, job.job_id());
            // Only a failure ends the run here; a job that finished otherwise still gets its
            // banner and closing lines.
            if (wait.ended && wait.ended->state() == v1::FAILED) {
                return failedJob(*wait.ended);
            }
            vs.say("%s\n", recordBanner(vs, wait.manifest ? &*wait.manifest : nullptr, wait.directory,
                                        !sinkID.empty(), opts)
                               .c_str());
        }
        // Returns without following or cancelling, so the job runs on. Standard output gets the id
        // and the URI on lines of their own; with JSON the job was printed above.
        if (opts.detach) {
            if (!app.JSON) {
                const ui::Style& style = vs.proseStyle();
                vs.say("%s %s stops it\n", style.Muted("Left running;").c_str(),
                       style.Cmd("corv jobs cancel " + jobRowName(ctx, vs, job)).c_str());
                *app.Stdout << job.job_id() << "\n" << uri << "\n";
                return flushed(*app.Stdout);
            }
            return std::nullopt;
        }
        auto [followed, err] = followRecord(ctx, vs, *wake, job);
        if (err) {
            return err;
        }
        last = std::move(followed);
    }

    v1::Job final = last;
    // A job that ended just as the interrupt came is left alone. If the cancel call fails, final
    // keeps the last known state and the run still closes normally.
    if (ctx.done() && jobRunning(last)) {
        auto [cleanup, cancel] = CleanupContext(ctx, kCleanup);
        auto cancelled = client.CancelJob(cleanup, job.job_id());
        cancel();
        if (cancelled.ok()) {
            final = *cancelled;
            if (app.JSON) {
                if (MaybeError e = app.printJSON(final)) {
                    return e;
                }
            }
        }
    }
    if (final.state() == v1::FAILED) {
        return failedJob(final);
    }
    if (app.JSON) {
        return std::nullopt;
    }
    // Depends on the exact wording of the job's detail. This case succeeds but prints no URI.
    if (final.status_detail() == "nothing was heard") {
        vs.say("%s %s\n", vs.proseStyle().Label("Recorded nothing:").c_str(),
               opts.gated ? "the squelch never opened." : "no audio arrived before it ended.");
        return std::nullopt;
    }
    vs.say("%s\n", recordClosing(vs, final, job.job_id(), opts.iq).c_str());
    *app.Stdout << uri << "\n";
    return flushed(*app.Stdout);
}

} // namespace corvane::tools::cli
