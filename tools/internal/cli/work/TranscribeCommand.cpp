/*
 * Turns a gated audio recording into speech records and prints them as they arrive. runTranscribe
 * drives the steps: prepareTranscribe looks everything up and refuses unsuitable input,
 * confirmTranscribe states what will be sent and asks, setSpeechModel changes the model if one was
 * named, and a decode job is started and followed. A TranscribeRun passes through these steps and
 * carries the manifest, the decoder, the time anchors and the set of records already printed. The
 * order matters: no setting is changed and no job started before the user has agreed.
 */
#include "internal/cli/work/TranscribeCommand.hpp"

#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/Consent.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/records/RecordTable.hpp"
#include "internal/cli/shell/records/RecordingLookup.hpp"
#include "internal/cli/shell/tuning/FrequencyTargets.hpp"
#include "internal/cli/work/DecodeCommand.hpp"
#include "internal/cli/work/JobFollower.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/WallTime.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Frequency.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>

namespace corvane::tools::cli {

// The command the refusals suggest for making a recording that can be transcribed, on the same
// frequency. The manifest holds Hz and the command takes MHz, so 145500000 becomes 145.5.
std::string gatedRecordCommand(const ui::Style& st, const RecordingManifest& manifest) {
    return st.Cmd("corv record " + shortestDecimal(static_cast<double>(manifest.FrequencyHz) / 1e6) +
                  " --gate squelch");
}

// Copies the manifest's anchors into the message type that RecordWallTime takes, so that
// printSpeechRecord can turn a record's position into a clock time.
google::protobuf::RepeatedPtrField<v1::RecordAnchor> manifestAnchors(const RecordingManifest& manifest) {
    google::protobuf::RepeatedPtrField<v1::RecordAnchor> out;
    for (const RecordingAnchor& a : manifest.Anchors) {
        v1::RecordAnchor* r = out.Add();
        r->mutable_anchor()->set_capture_id(a.CaptureID);
        r->mutable_anchor()->set_host_time_ns(a.HostTimeNS);
        r->mutable_anchor()->set_sample_rate(a.SampleRate);
        r->mutable_anchor()->set_drift_ppm(a.DriftPPM);
        r->set_from_sample(a.FromSample);
    }
    return out;
}

// Finds the decoder by name, then by alias, and checks that it fits the job. `chosen` points into
// `list`, so the result is returned as a copy that does not depend on the response staying alive.
Result<v1::DecoderManifest> pickSpeechDecoder(const ui::Style& es, const v1::ListDecodersResponse& list,
                                              const std::string& engine, const std::string& model) {
    const v1::DecoderManifest* chosen = nullptr;
    for (const auto& d : list.decoders()) {
        if (d.name() == engine) {
            chosen = &d;
            break;
        }
    }
    // Aliases are tried only when no name matched, so a decoder's own name wins over the same word
    // used as an alias by one listed earlier.
    for (int i = 0; chosen == nullptr && i < list.decoders_size(); ++i) {
        const auto& aliases = list.decoders(i).aliases();
        if (std::find(aliases.begin(), aliases.end(), engine) != aliases.end()) {
            chosen = &list.decoders(i);
        }
    }
    if (chosen == nullptr) {
        return Error::friendly("there is no decoder called " + Quote(engine) + ". " + es.Cmd("corv decoders") +
                               " lists the ones installed");
    }
    // Only a decoder that takes its input in segments can be handed one over at a time.
    if (chosen->input().mode() != v1::SEGMENTED) {
        return Error::exit(kExitUsage, "--engine " + engine +
                                           " decodes a continuous stream, not overs; transcribe runs a "
                                           "speech decoder such as speech");
    }
    // A model belongs to a provider, and setSpeechModel takes that provider from the decoder.
    // Without one there would be nothing to set the model for.
    if (!model.empty() && chosen->credential_provider().empty()) {
        return Error::exit(kExitUsage, "--model needs a decoder that calls a provider; " + chosen->name() +
                                           " calls none, so there is no model to choose");
    }
    return *chosen;
}

// Builds the sentence on which the user decides: how much audio, from where, with which engine,
// and where it goes. It ends without punctuation, since the callers add either a full stop or the
// question.
std::string transcribeStatement(const std::string& lead, const TranscribeRun& run,
                                std::chrono::nanoseconds open, const std::string& model) {
    std::string engine = run.decoder.name();
    if (!model.empty()) {
        engine += ", model " + model;
    }
    std::string where;
    // An endpoint set on the user's key takes precedence over the hosts in the decoder's manifest.
    // Audio counts as staying on this computer only when there is neither.
    if (!run.endpoint.empty()) {
        where = "sends the audio to " + run.endpoint;
    } else if (run.decoder.contacts_hosts().empty()) {
        where = "on this computer; no audio leaves it";
    } else {
        // The first host brings the lead-in and later ones a comma, so two hosts a and b read
        // "sends the audio to a, b".
        for (const auto& h : run.decoder.contacts_hosts()) {
            where += (where.empty() ? "sends the audio to " : ", ") + h;
        }
    }
    // One decimal of a minute: 150 s of open squelch reads "2.5", and anything under 3 s reads
    // "0.0".
    const size_t parts = run.manifest.Parts.size();
    // fmt keeps the decimal point whatever the user's locale.
    const std::string minutes = fmt::format("{:.1f}", std::chrono::duration<double>(open).count() / 60);
    std::string s = lead + " " + (parts == 1 ? std::string("1 part") : std::to_string(parts) + " parts") + ", " +
                    minutes + " min of squelch-open audio from " + units::FormatFrequency(run.manifest.FrequencyHz) +
                    " " + run.manifest.Mode + ", with " + engine + " (" + where + ")";
    if (!model.empty()) {
        s += "; the speech model is set to " + model + " for this and later jobs";
    }
    return s;
}

std::string recordCount(size_t n) {
    return n == 1 ? "1 record" : std::to_string(n) + " records";
}

std::string recordsCommand(const TranscribeRun& run, const std::string& jobID) {
    return "corv records --protocol " + run.decoder.name() + " --job-id " + jobID;
}

// Gathers what the run needs and turns down what cannot work, before the user is asked anything.
// It only reads: no job is started and no setting changed, so each early return leaves things as
// they were.
Result<PreparedTranscribe> prepareTranscribe(const Context& ctx, VerbSession& vs, const TranscribeOptions& o) {
    const App& app = *vs.app;
    const ui::Style& es = app.ErrStyle;
    Client& client = *vs.Session.Client;
    auto id = resolveRecordingID(ctx, client, o.ref);
    if (!id) {
        return id.error();
    }
    // The manifest and the squelch times are read from the recording's directory on this machine,
    // so its URI has to be turned into a path first.
    auto dir = client.ResolveLocalPath(ctx, "corv://recordings/" + *id);
    if (!dir) {
        return recordingNotFound(app, o.ref, dir.error());
    }
    auto manifest = ReadRecordingManifest(*dir);
    if (!manifest) {
        return Error::wrap("the recording's manifest could not be read (" + *dir + "): %w", manifest.error());
    }
    // Checked ahead of the squelch times, so an IQ recording gets the message that names its real
    // problem rather than one about missing openings.
    if (manifest->Kind == "iq") {
        return Error::friendly(*id + " is an IQ recording, and speech is decoded from audio. " +
                               gatedRecordCommand(es, *manifest) + " makes an audio one");
    }
    auto open = manifest->SquelchOpenTime(*dir);
    if (!open) {
        return Error::wrap("how long " + *id + "'s squelch was open could not be read: %w", open.error());
    }
    // Zero open time would mean a job with no overs to decode, so it is refused here with the
    // command that makes a gated recording.
    if (open->count() == 0) {
        return Error::friendly(*id +
                               " lists no squelch openings, so there is nothing to transcribe: speech is cut at "
                               "the squelch, and only a gated recording records where it opened. " +
                               gatedRecordCommand(es, *manifest) + " makes one");
    }
    auto list = client.ListDecoders(ctx);
    if (!list) {
        return list.error();
    }
    auto decoder = pickSpeechDecoder(es, *list, o.decoder, o.model);
    if (!decoder) {
        return decoder.error();
    }
    std::string endpoint;
    // The AI state is fetched only for a decoder that uses a provider, so a local decoder does not
    // depend on that call.
    if (!decoder->credential_provider().empty()) {
        // The consent names where the audio goes: the key's own endpoint when it has one.
        auto state = client.GetAIState(ctx);
        if (!state) {
            return state.error();
        }
        for (const auto& key : state->credentials()) {
            if (key.provider() == decoder->credential_provider()) {
                // If no key matches or the key has no endpoint, this stays empty and the statement
                // falls back to the decoder's own hosts.
                endpoint = key.endpoint();
            }
        }
    }
    PreparedTranscribe p;
    p.run.endpoint = std::move(endpoint);
    // This is the id of the recording, which is itself a job. The decode job started later has
    // another id, and the two must not be mixed up when records are queried.
    p.run.jobID = *id;
    p.run.manifest = std::move(*manifest);
    p.run.decoder = std::move(*decoder);
    // Must follow the move above, as it reads the manifest from its new place; the local one has
    // been moved from.
    p.run.anchors = manifestAnchors(p.run.manifest);
    p.open = *open;
    return p;
}

// True means go ahead and false means the user declined, which is not an error. Each path shows
// the statement, so even with --yes it is on standard error before any audio is sent.
Result<bool> confirmTranscribe(VerbSession& vs, const TranscribeRun& run, std::chrono::nanoseconds open,
                               const TranscribeOptions& o) {
    const App& app = *vs.app;
    if (o.yes) {
        *app.Stderr << transcribeStatement("Transcribing", run, open, o.model) << ".\n" << std::flush;
        return true;
    }
    // IsInTTY may be unset, and that counts as no terminal. Nobody can answer then, so the command
    // stops with a usage error and the exact command to run instead of waiting on input.
    if (!(app.IsInTTY && app.IsInTTY())) {
        *app.Stderr << transcribeStatement("Transcribe", run, open, o.model) << ".\n" << std::flush;
        return Error::exit(kExitUsage, "stdin is not a terminal, so nobody can confirm sending the audio. Run: "
                                       "corv transcribe " +
                                           o.ref + " --yes");
    }
    if (askConsent(app, transcribeStatement("Transcribe", run, open, o.model) + "? [y/N] ")) {
        return true;
    }
    *app.Stderr << "Nothing was sent; " << run.jobID << " is as it was.\n" << std::flush;
    return false;
}

// Points the speech feature at the chosen model and returns a function that undoes it. The change
// is meant to last, so runTranscribe calls the undo only when the job is refused.
Result<std::function<void()>> setSpeechModel(const Context& ctx, VerbSession& vs, const TranscribeRun& run,
                                             const std::string& model) {
    if (model.empty()) {
        // With no --model there is nothing to undo, but a callable is still returned, so the
        // caller can invoke it without a check.
        return std::function<void()>([] {});
    }
    Client& client = *vs.Session.Client;
    auto state = client.GetAIState(ctx);
    if (!state) {
        return state.error();
    }
    // Taken before the change, as the old choice could not be read back afterwards.
    v1::FeatureModel previous;
    previous.set_feature("speech");
    for (const auto& f : state->features()) {
        if (f.feature() == "speech") {
            previous = f;
        }
    }
    v1::FeatureModel next;
    next.set_feature("speech");
    next.set_provider(run.decoder.credential_provider());
    next.set_model(model);
    if (auto set = client.SetFeatureModel(ctx, next); !set) {
        return set.error();
    }
    // ctx and vs are held by reference, so the function must be called while both are alive;
    // `previous` and `model` are copies. A failed restore is reported along with the command that
    // repairs it, and the caller still returns the error that led here.
    return std::function<void()>([&ctx, &vs, previous, model] {
        auto [cleanup, cancel] = CleanupContext(ctx, std::chrono::seconds(2));
        auto restored = vs.Session.Client->SetFeatureModel(cleanup, previous);
        cancel();
        if (!restored) {
            vs.say("the speech model is still %s: %s puts it back\n", model.c_str(),
                   vs.proseStyle()
                       .Cmd("corv ai use speech " + previous.provider() + " " + previous.model())
                       .c_str());
        }
    });
}

// Prints one record, once. The live stream and the final query both come through here, and the set
// of sequence numbers drops what has been shown already. The size of that set is also the count in
// the closing messages.
MaybeError printSpeechRecord(VerbSession& vs, TranscribeRun& run, const v1::DecodeRecord& record) {
    if (!run.printed.insert(record.seq()).second) {
        return {};
    }
    const App& app = *vs.app;
    if (app.JSON) {
        return app.printJSON(record);
    }
    // The time the over was heard, worked out from the recording's anchors. A record that cannot
    // be placed shows dashes and is still printed.
    const auto at = RecordWallTime(record, run.anchors);
    *app.Stdout << overLine(app.Style, at ? clockOf(*at) : "--:--:--", record) << '\n';
    // Flushed after each record so a reader on a pipe sees it at once, and so a failed write shows
    // up in good() and ends the run.
    app.Stdout->flush();
    return app.Stdout->good() ? MaybeError{} : MaybeError{Error::text("cannot write the record")};
}

// Fetches the job's stored records once it has ended and prints those the stream did not deliver.
// If the stream gave 1, 2 and 4 and the store holds 1 to 4, only 3 is printed, after 4.
MaybeError printRemainingSpeech(const Context& ctx, VerbSession& vs, TranscribeRun& run,
                                const std::string& jobID) {
    v1::RecordQuery q;
    q.set_job_id(jobID);
    auto page = vs.Session.Client->QueryRecords(ctx, q);
    if (!page) {
        return page.error();
    }
    std::vector<v1::DecodeRecord> records(page->records().begin(), page->records().end());
    // Sorted by sequence number so the missing records come out in the order they were made,
    // whatever order the page has.
    std::stable_sort(records.begin(), records.end(),
                     [](const v1::DecodeRecord& a, const v1::DecodeRecord& b) { return a.seq() < b.seq(); });
    for (const auto& r : records) {
        if (MaybeError e = printSpeechRecord(vs, run, r)) {
            return e;
        }
    }
    if (page->truncated()) {
        // The daemon's page limit left some out; the store still has them.
        vs.say("%s\n", vs.proseStyle()
                           .Muted("the listing was cut at " + recordCount(records.size()) + "; " +
                                  recordsCommand(run, jobID) + " reads them all")
                           .c_str());
    }
    return {};
}

// Turns the job's last state into the command's result. Cancelled and failed jobs become a failure
// exit, so a script can tell them from success; any other state is reported as transcribed.
MaybeError transcribeClosing(VerbSession& vs, const TranscribeRun& run, const v1::Job& job) {
    const std::string count = recordCount(run.printed.size());
    const std::string next = recordsCommand(run, job.job_id());
    if (job.state() == v1::CANCELLED) {
        return Error::exit(kExitFailure, "the transcription was cancelled before it finished; " + count +
                                             " kept. Read them with: " + next);
    }
    if (job.state() == v1::FAILED) {
        std::string message = job.status_detail();
        // The code is appended in brackets only when there is one, so a failure without it reads
        // as the plain status detail.
        if (job.has_error() && !job.error().code().empty()) {
            message += " [" + job.error().code() + "]";
        }
        return Error::exit(kExitFailure, message);
    }
    const ui::Style& st = vs.proseStyle();
    vs.say("%s %s, kept as %s\n%s%s\n", st.Label("Transcribed").c_str(), count.c_str(),
           ("corv://records/" + job.job_id()).c_str(), st.Muted("Next: ").c_str(), st.Cmd(next).c_str());
    return {};
}

// Handles a stop by the user. ctx is already done here, so the cancel request runs under a cleanup
// context with two seconds to finish. It returns no error either way, and if the job could not be
// cancelled the user is told how to stop it.
MaybeError transcribeInterrupted(const Context& ctx, VerbSession& vs, const TranscribeRun& run,
                                 const v1::Job& job) {
    auto [cleanup, cancel] = CleanupContext(ctx, std::chrono::seconds(2));
    auto cancelled = vs.Session.Client->CancelJob(cleanup, job.job_id());
    cancel();
    const ui::Style& st = vs.proseStyle();
    if (!cancelled) {
        vs.say("the job is still running: %s stops it\n", st.Cmd("corv jobs cancel " + job.job_id()).c_str());
    } else {
        vs.say("Stopped; %s kept: %s\n", recordCount(run.printed.size()).c_str(),
               st.Cmd(recordsCommand(run, job.job_id())).c_str());
    }
    return {};
}

// Prints records while the job runs, then fills the gaps from the store and reports the outcome.
// Stopping the command cancels the job, whereas a failed write or a broken stream returns its
// error without a cancel request from here.
MaybeError followTranscribe(const Context& ctx, VerbSession& vs, TranscribeRun& run, const v1::Job& job) {
    const std::string jobID = job.job_id();
    auto [subCtx, subCancel] = WithCancel(ctx);
    // Ends the subscription's context on every return path, the early ones included.
    struct Release {
        CancelFunc c;
        ~Release() { c(); }
    } releaseRecords{subCancel};
    auto subscribed = subscribeJob(subCtx, vs, jobID);
    if (!subscribed) {
        // A subscription can fail simply because the user pressed Ctrl-C. The job has been started
        // by then, so it takes the interrupt path, which cancels it.
        if (ctx.done()) {
            return transcribeInterrupted(ctx, vs, run, job);
        }
        return subscribed.error();
    }
    RecordStream records = std::move(*subscribed);

    JobFollower follow(vs, job, std::chrono::seconds(1));
    // The record queue signals the follower's own notifier, so one wait covers both new records
    // and news of the job.
    records->queue().setNotifier(follow.notifier());
    bool recordsOpen = true;
    while (follow.running()) {
        // Read before any queue is looked at, so something that arrives during this pass makes the
        // wait below return at once.
        const uint64_t seen = follow.notifier()->generation();
        if (ctx.done()) {
            records->cancel();
            return transcribeInterrupted(ctx, vs, run, follow.job());
        }
        bool served = false;
        if (recordsOpen) {
            v1::DecodeRecord r;
            const Take t = records->queue().tryPop(r);
            if (t == Take::Value) {
                served = true;
                if (MaybeError e = printSpeechRecord(vs, run, r)) {
                    return e;
                }
            } else if (t == Take::Closed) {
                // A closed stream is not the end of the job. Its queue is no longer read, and the
                // loop goes on until the follower sees the job finish.
                recordsOpen = false;
                if (const auto final = records->queue().final(); final && *final && !ctx.done()) {
                    return **final;
                }
            }
        }
        // follow.serve stands first so that it runs on each pass, even after a record was printed;
        // the wait comes only when neither had anything to do.
        if (!follow.serve(ctx) && !served) {
            follow.wait(ctx, seen);
        }
    }
    // The loop stops as soon as the job does, so records may still sit in the queue. They are not
    // drained here, because the query that follows finds them in the store.
    records->cancel();
    if (MaybeError e = printRemainingSpeech(ctx, vs, run, jobID)) {
        return e;
    }
    return transcribeClosing(vs, run, follow.job());
}

// Each step returns early on failure, and a declined question ends the run without an error. The
// model is set after consent and before StartDecode, so the job starts with the new choice in
// place.
MaybeError runTranscribe(const Context& ctx, VerbSession& vs, const TranscribeOptions& o) {
    auto prepared = prepareTranscribe(ctx, vs, o);
    if (!prepared) {
        return prepared.error();
    }
    TranscribeRun& run = prepared->run;
    auto go = confirmTranscribe(vs, run, prepared->open, o);
    if (!go) {
        return go.error();
    }
    if (!*go) {
        return {};
    }
    auto restore = setSpeechModel(ctx, vs, run, o.model);
    if (!restore) {
        return restore.error();
    }
    v1::DecodeConfig config;
    config.set_decoder(run.decoder.name());
    // The job's input is the stored recording, so no radio is named.
    config.set_source_uri("corv://recordings/" + run.jobID);
    config.set_keep(true);
    auto job = vs.Session.Client->StartDecode(ctx, config);
    if (!job) {
        (*restore)();
        return decodeFailure(vs, run.decoder.name(), job.error());
    }
    return followTranscribe(ctx, vs, run, *job);
}

CommandPtr newTranscribeCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "transcribe <recording>";
    c->Short = "Turn a recording's overs into speech records";
    c->GroupID = "looking";
    c->Long =
        "transcribe runs a speech decoder over a gated audio recording and prints the\nwords of each over as "
        "the records arrive: the time the over was heard, its\npart and its number in that part, the text, "
        "and any callsigns a pattern found\nin it.\n\nThe daemon reads the stored parts, faster than real "
        "time, and hands the\ndecoder one over at a time, cut at the squelch with half a second either\nside; "
        "the audio between overs is never sent. Before it starts, transcribe\nstates how many minutes the "
        "squelch was open and where the audio goes (the\nhosts the decoder's manifest lists, or this "
        "computer), and asks. --yes skips the\nquestion, and is required when stdin is not a terminal.\n\nThe "
        "records are kept, so 'corv records --protocol speech' reads them later,\nand transcribing again with "
        "another model adds records beside these.\n\n--engine picks the speech decoder ('corv decoders' lists "
        "them; the default is\nspeech). --model sets the model the speech feature uses with the decoder's\n"
        "provider, as 'corv ai use speech' does, so this job and later ones use it; if\nthe daemon refuses the "
        "job, the previous choice is put back. A decoder that\ncalls no provider has no model to choose.\n\n"
        "The recording is a job id, an id prefix, or a corv://recordings/ URI.\n\n--json prints one "
        "DecodeRecord per line (NDJSON) and nothing else on stdout.";
    c->Example = "  corv transcribe job_01J...                 # asks first\n  corv transcribe job_01J... --yes    "
                 "       # no question, for a script\n  corv transcribe corv://recordings/job_01J... --json | jq "
                 "-r '.fields.text.text'\n  corv records --protocol speech --job-id job_01K...   # read them "
                 "again";
    c->Args = ExactArgs(1);
    // Shared with the Run closure because the flags keep pointers into it after this function
    // returns.
    auto o = std::make_shared<TranscribeOptions>();
    c->AddFlag(textFlag("engine", &o->decoder, "the speech decoder to run ('corv decoders' lists them)",
                        "speech"));
    c->AddFlag(textFlag("model", &o->model,
                        "the speech model for this and later jobs, as 'corv ai use speech' sets it"));
    Flag yes = boolFlag("yes", &o->yes, "start without asking");
    yes.shorthand = 'y';
    c->AddFlag(std::move(yes));
    c->Run = [&app, o](const Context& ctx, Command&, const std::vector<std::string>& args) -> MaybeError {
        TranscribeOptions opts = *o;
        opts.ref = args[0];
        // A plain id or prefix does not parse as a URI and passes through. A URI that names one
        // part is refused, since the job reads all of them, and the message gives the URI without
        // the part.
        if (const auto uri = ParseRecordingURI(opts.ref); uri && uri->Part > 0) {
            return Error::exit(kExitUsage, "transcribe reads a whole recording, every part of it; give "
                                           "corv://recordings/" +
                                               uri->JobID);
        }
        // The verb uses no radio, but runJobVerb takes a device argument, so it gets an empty one
        // that lives through the call.
        std::string noDevice;
        return runJobVerb(ctx, app, "", noDevice, [&](VerbSession& vs) { return runTranscribe(ctx, vs, opts); });
    };
    return c;
}

} // namespace corvane::tools::cli
