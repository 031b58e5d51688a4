/*
 * Starts a decode job in the daemon, prints its records as they arrive and ends the job when the
 * command stops, unless it is to be kept. The command built at the end of the file turns flags
 * into options and hands them to runDecode, which settles the decoder and frequency, starts the
 * job, subscribes to its records and enters the print loop. The session is shared state:
 * decodeChannel stores the job's capture in it, and recordClock later reads that capture to date
 * each record, so the channel is looked up before printing begins. Start failures and failures of
 * a running job go through the same wording.
 */
#include "internal/cli/work/DecodeCommand.hpp"

#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/Completion.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/NumberFlag.hpp"
#include "internal/cli/shell/records/RecordTable.hpp"
#include "internal/cli/shell/tuning/JobWords.hpp"
#include "internal/cli/work/JobFollower.hpp"
#include "internal/ui/Sanitize.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/RecordingReaders.hpp"
#include "pkg/records/Summary.hpp"
#include "pkg/units/Frequency.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <ostream>

namespace corvane::tools::cli {

namespace {

// Drops trailing spaces only, not tabs or line ends. A record with an empty summary would
// otherwise end in the column padding.
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

} // namespace

// Local time of day as HH:MM:SS. Fractions are floored, so 12:00:59.9 prints as 12:00:59 and never
// as the next minute.
std::string clockOf(WallTime t) {
    const std::time_t secs =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Refuses a start without a frequency when the decoder's recipe lists none. Zero stands for "not
// given". The name must match exactly, which is why runDecode resolves it first. An unknown
// decoder passes here, and StartDecode's answer decides.
MaybeError requireFrequency(const Context& ctx, VerbSession& vs, const std::string& decoder, uint64_t hz) {
    if (hz != 0) {
        return {};
    }
    auto list = vs.Session.Client->ListDecoders(ctx);
    // A failed listing is not reported: this check only gives an earlier, clearer message, and the
    // start that follows brings its own error.
    if (!list) {
        return {};
    }
    for (const auto& d : list->decoders()) {
        if (d.name() == decoder && d.recipe().frequencies_hz().empty()) {
            return Error::exit(kExitUsage,
                               decoder + " has no frequency of its own; say where to listen with --freq, "
                                         "e.g. --freq 146.94");
        }
    }
    return {};
}

// Completes the first argument only; after that it offers nothing, not even file names. The
// returned function holds app by reference, so app must outlive it.
CompleteFunc completeDecoderArgument(App& app) {
    return [&app](Command&, const std::vector<std::string>& args, const std::string& prefix) {
        if (!args.empty()) {
            Completion none;
            none.directive = Completion::kNoFileComp;
            return none;
        }
        return completeDecoders(app, prefix);
    };
}

// Rewords the three daemon codes a user can act on and passes err along inside the new error; any
// other code returns err untouched. With DEVICE_BUSY and no daemon message, the text becomes "the
// radio is busy. " followed by busyAdvice, so the advice must read as a sentence of its own.
Error decoderStartFailure(const ui::Style& es, const std::string& decoder, const Error& err,
                          const std::string& busyAdvice) {
    const std::string code = Code(err);
    // Null when err carries no daemon error; message then stays empty and the fallback words are
    // used.
    const DaemonError* d = err.find<DaemonError>();
    const std::string message = d != nullptr ? d->message : std::string();
    if (code == "DEVICE_BUSY") {
        return Error::friendly((message.empty() ? "the radio is busy" : message) + ". " + busyAdvice, err);
    }
    if (code == "DECODER_FAILED") {
        return Error::friendly((message.empty() ? "the decoder would not start" : message) + ". " +
                                   es.Cmd("corv daemon logs") + " carries what the plugin wrote",
                               err);
    }
    if (code == "DECODER_NOT_FOUND") {
        return Error::friendly("there is no decoder called " + Quote(decoder) + ". " +
                                   es.Cmd("corv decoders") + " lists the ones installed",
                               err);
    }
    return err;
}

Error decodeFailure(const VerbSession& vs, const std::string& decoder, const Error& err) {
    const ui::Style& es = vs.app->ErrStyle;
    return decoderStartFailure(es, decoder, err,
                               es.Cmd("corv decode " + decoder + " --take-over") +
                                   " decodes anyway, and hands the radio back afterwards");
}

// Finds the channel the job listens on and, as a side effect, stores that channel's capture in the
// session for recordClock. An empty result is not an error: the banner leaves the channel out and
// records are still printed.
std::optional<v1::Channel> decodeChannel(const Context& ctx, VerbSession& vs, const std::string& jobID) {
    auto [cleanup, cancel] = CleanupContext(ctx, std::chrono::seconds(2));
    auto state = vs.Session.Client->State(cleanup);
    cancel();
    if (!state) {
        return std::nullopt;
    }
    // The job's own channel first: with two jobs running, the newest job channel may be the other's.
    const v1::Channel* owned = nullptr;
    const v1::Channel* newest = nullptr;
    for (const auto& c : state->channels()) {
        if (c.owner().kind() != "job") {
            continue;
        }
        // An empty jobID never counts as owned, so such a call falls through to the newest job
        // channel.
        if (!jobID.empty() && c.owner().client_id() == jobID &&
            (owned == nullptr || c.channel_id() > owned->channel_id())) {
            owned = &c;
        }
        if (newest == nullptr || c.channel_id() > newest->channel_id()) {
            newest = &c;
        }
    }
    const v1::Channel* chosen = owned != nullptr ? owned : newest;
    if (chosen == nullptr) {
        return std::nullopt;
    }
    // Without a matching capture the session keeps whatever it held before.
    for (const auto& cap : state->captures()) {
        if (cap.capture_id() == chosen->capture_id()) {
            vs.Session.Capture = cap;
        }
    }
    // Returned as a copy, since chosen points into state, which ends with this function.
    return *chosen;
}

// The job's own frequency wins; a zero there falls back to what the channel was asked for. Zero
// from both means unknown, and the banner then names no frequency.
uint64_t decodeFrequency(const v1::Job& job, const std::optional<v1::Channel>& channel) {
    if (job.decode().frequency_hz() != 0) {
        return job.decode().frequency_hz();
    }
    return channel ? channel->required_hz() : 0;
}

// Address of the whole recording, rebuilt from the first result that parses as a recording with
// part 0. Results of other kinds and single parts are passed over; empty when none fits.
std::string clipsURI(const v1::Job& job) {
    for (const auto& uri : job.result_uris()) {
        if (const auto r = ParseRecordingURI(uri); r && r->Part == 0) {
            return "corv://recordings/" + r->JobID;
        }
    }
    return "";
}

// Time the record was heard, worked out from its sample index. The index has meaning only within
// its own capture, so the anchor must belong to the same one; with no capture, no anchor or a
// different capture, the present time stands in.
std::string recordClock(const VerbSession& vs, const v1::DecodeRecord& record) {
    const auto& cap = vs.Session.Capture;
    if (cap && cap->has_anchor() && cap->anchor().capture_id() == record.time().capture_id()) {
        if (auto t = AnchorWallTime(&cap->anchor(), record.time().sample_index())) {
            return clockOf(*t);
        }
    }
    return clockOf(std::chrono::system_clock::now());
}

MaybeError printRecord(const VerbSession& vs, const v1::DecodeRecord& record) {
    const App& app = *vs.app;
    // Returns before any table text, so stdout carries nothing but JSON in this mode.
    if (app.JSON) {
        return app.printJSON(record);
    }
    const ui::Style& st = app.Style;
    const std::string clock = recordClock(vs, record);
    if (!record.clip_uri().empty()) {
        *app.Stdout << overLine(st, clock, record) << '\n';
    } else {
        // Text from the air is sanitised before it is cut and padded.
        *app.Stdout << rtrim(st.Muted(clock) + "  " +
                             st.Pad(st.Truncate(ui::sanitize(record.device_id()), 12), 12) + "  " +
                             st.Pad(st.Truncate(ui::sanitize(record.kind()), 9), 9) + "  " +
                             ui::sanitize(records::Summary(record)))
                    << '\n';
    }
    // Flushed for each record, so a reader on a pipe sees it at once and a failed write shows up
    // in good() now. The error ends the loop in printRecords.
    app.Stdout->flush();
    return app.Stdout->good() ? MaybeError{} : MaybeError{Error::text("cannot write the record")};
}

// Builds the line from whatever is known, so every part but the decoder's name and the ending may
// be absent. With no frequency, channel or recording, an unkept aprs job reads "decoding aprs.
// Ctrl-C stops".
std::string decodeBanner(const VerbSession& vs, const v1::Job& job, const std::optional<v1::Channel>& channel,
                         bool keep) {
    const ui::Style& st = vs.proseStyle();
    std::string line = "decoding " + job.decode().decoder();
    if (const uint64_t hz = decodeFrequency(job, channel); hz != 0) {
        line += " on " + units::FormatFrequency(hz);
    }
    if (channel) {
        line += ", " + st.Muted(channel->channel_id() + " on " + channel->capture_id());
    }
    line += ".";
    if (const std::string uri = clipsURI(job); !uri.empty()) {
        line += " The overs are recorded as " + uri + (keep ? "" : " until the job ends") + ".";
    }
    line += keep ? " " + st.Muted("kept: it runs on after corv exits") : " Ctrl-C stops";
    return line;
}

// A kept job is left alone and the user is told how to stop it. Otherwise it is cancelled, and a
// failed cancel is only reported in words, so the caller's own result stands.
void decodeStopped(const Context& ctx, VerbSession& vs, const v1::Job& job, bool keep) {
    const ui::Style& st = vs.proseStyle();
    if (keep) {
        vs.say("left running; %s stops it\n", st.Cmd("corv jobs cancel " + jobRowName(ctx, vs, job)).c_str());
        return;
    }
    // ctx may already be done here, as after Ctrl-C, so the cancel gets a context from
    // CleanupContext with a two-second limit.
    auto [cleanup, cancel] = CleanupContext(ctx, std::chrono::seconds(2));
    auto cancelled = vs.Session.Client->CancelJob(cleanup, job.job_id());
    cancel();
    if (!cancelled) {
        vs.say("the job is still running: %s stops it\n",
               st.Cmd("corv jobs cancel " + jobRowName(ctx, vs, job)).c_str());
    }
}

// The job is already running when this is called, so records decoded between the start and the
// subscription are reached only by asking from the first one.
Result<RecordStream> subscribeJob(const Context& ctx, VerbSession& vs, const std::string& jobID) {
    v1::RecordSubscription sub;
    sub.set_job_id(jobID);
    sub.set_since_seq(0); // present and 0: the job's records from its first
    return vs.Session.Client->SubscribeRecords(ctx, sub);
}

// Turns a job that failed after starting into the command's error. Without a code only the detail
// is shown; with one, a daemon error is rebuilt so that decodeFailure gives the same advice as for
// a refused start.
Error decodeJobFailure(const VerbSession& vs, const v1::Job& job) {
    const std::string detail =
        ui::sanitize(job.status_detail().empty() ? job.error().message() : job.status_detail());
    if (job.error().code().empty()) {
        return Error::exit(kExitFailure, detail);
    }
    return decodeFailure(vs, job.decode().decoder(),
                         Error::daemon(DaemonError{job.error().code(), detail, job.error().target(), {}}));
}

// Prints until the count is reached, the stream closes, the job stops running, a write fails or
// ctx is done. On return job holds the latest state seen, which runDecode needs to decide whether
// there is still something to stop.
MaybeError printRecords(const Context& ctx, VerbSession& vs, ServerStream<v1::DecodeRecord>& stream,
                        v1::Job& job, int64_t count) {
    // The daemon takes the radio after StartJob answers, so a job can fail with its stream still
    // open: the job is followed beside its records.
    JobFollower follow(vs, job, std::chrono::seconds(2));
    // Queue and follower share one notifier, so a single wait wakes for a new record as well as
    // for a change in the job.
    stream.queue().setNotifier(follow.notifier());
    int64_t printed = 0;
    MaybeError result;
    while (!ctx.done() && follow.running()) {
        // Read before the queue is tried. A record arriving between tryPop and wait then moves the
        // generation past seen and is not slept through; reading it afterwards would lose that
        // wake-up.
        const uint64_t seen = follow.notifier()->generation();
        v1::DecodeRecord record;
        const Take t = stream.queue().tryPop(record);
        if (t == Take::Value) {
            // printed advances only when a limit is set and the write succeeded. With count 5 the
            // fifth record makes printed 5 and ends the loop; with count 0 there is no limit.
            if ((result = printRecord(vs, record)) || (count > 0 && ++printed >= count)) {
                break;
            }
        } else if (t == Take::Closed) {
            // The stream's closing error counts only while ctx is live; a stream that closes
            // because the user stopped is a normal end.
            if (const auto final = stream.queue().final(); final && *final && !ctx.done()) {
                result = **final;
            }
            break;
        }
        // The follower is served on every pass, so a steady flow of records cannot starve it. The
        // loop waits only when this pass found neither a record nor work for the follower; after a
        // record it goes straight back to the queue.
        if (!follow.serve(ctx) && t != Take::Value) {
            follow.wait(ctx, seen);
        }
    }
    job = follow.job();
    // A write or stream error already in result takes precedence over the job's failure.
    if (!result && job.state() == v1::FAILED) {
        return decodeJobFailure(vs, job);
    }
    return result;
}

// Takes the options by value because the decoder name is replaced by its resolved form. A failed
// lookup keeps the name as typed and leaves the refusal to the later calls.
MaybeError runDecode(const Context& ctx, VerbSession& vs, DecodeOptions o) {
    if (auto resolved = vs.Session.Client->ResolveDecoder(ctx, o.decoder)) {
        o.decoder = resolved->name;
    }
    if (MaybeError e = requireFrequency(ctx, vs, o.decoder, o.freqHz)) {
        return e;
    }
    v1::DecodeConfig config;
    config.set_decoder(o.decoder);
    config.set_frequency_hz(o.freqHz);
    config.set_device_id(o.deviceID);
    config.set_take_over(o.takeOver);
    config.set_keep(o.keep);
    auto job = vs.Session.Client->StartDecode(ctx, config);
    if (!job) {
        return decodeFailure(vs, o.decoder, job.error());
    }
    auto stream = subscribeJob(ctx, vs, job->job_id()); // cancelled when it goes out of scope
    // The job has started by now, so giving up here must still stop it, or tell the user how when
    // it is kept.
    if (!stream) {
        decodeStopped(ctx, vs, *job, o.keep);
        return stream.error();
    }
    const auto channel = decodeChannel(ctx, vs, job->job_id());
    vs.say("%s\n", decodeBanner(vs, *job, channel, o.keep).c_str());
    MaybeError e = printRecords(ctx, vs, **stream, *job, o.count);
    // Still running after a reached count, Ctrl-C or a write error; a job that ended by itself
    // needs no cancel.
    if (jobRunning(*job)) {
        decodeStopped(ctx, vs, *job, o.keep);
    }
    return e;
}

namespace {

// Where the flags write. The frequency stays text until the command runs, so a bad value is
// reported as a usage error from there.
struct DecodeFlags {
    DecodeOptions options;
    std::string freq;
};

} // namespace

CommandPtr newDecodeCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "decode <decoder>";
    c->Short = "Run a decoder and print what it hears";
    c->GroupID = "looking";
    c->Long = "decode runs one of the daemon's decoders ('corv decoders' lists them) and\nprints a line for "
              "every packet it "
              "decodes: the time, who sent it, what kind\nof record it is, and what it said.\n\nThe "
              "decoder's recipe "
              "carries the frequency, the mode and the bandwidth, so\ndecode needs no tune flags: 'corv "
              "decode aprs' tunes "
              "144.390 MHz NFM because\nthat is where APRS lives in North America. --freq puts it somewhere "
              "else,\nwhich "
              "is what a region with another allocation needs.\n\nA decoder with no frequency of its own, "
              "such as speech, "
              "needs --freq to say\nwhere to listen. A speech decoder hears overs: the daemon cuts the "
              "channel's\naudio at "
              "the squelch, records it as a gated recording under the job's id\n(corv://recordings/<job>), "
              "and each line "
              "gives the words with the part and over\nof that recording that hold them. The recording is "
              "kept with --job "
              "and goes\nwhen an unkept job ends.\n\nThe daemon finds a capture that already covers the "
              "frequency, or "
              "makes one on\nan idle radio, or says who has the radio instead; --take-over insists. All "
              "of\nthe decoding "
              "happens in the daemon, so an agent or a script reading --json\nsees exactly what the terminal "
              "shows.\n\nCtrl-C stops the job and hands the radio back. With --job the job stays\nrunning "
              "after corv exits "
              "and its records become a resource 'corv records'\nreads; 'corv jobs cancel' is how to stop "
              "one.\n\n--json "
              "prints one DecodeRecord per line (NDJSON) and nothing else on stdout.";
    c->Example =
        "  corv decode aprs                         # what is on 144.390 MHz?\n  corv decode aprs --count 5  "
        "             # five packets, then stop\n  corv decode aprs --freq 144.8            # the European "
        "allocation\n  corv decode aprs --job                   # keep decoding after corv exits\n  corv "
        "decode speech --freq 146.94 --job   # transcribe a repeater all day\n  corv decode aprs --json | jq "
        "-r .deviceId";
    c->Args = ExactArgs(1);
    c->ValidArgs = completeDecoderArgument(app);
    // The flags are given addresses inside this object, which outlives this function because the
    // Run lambda holds a share of it.
    auto f = std::make_shared<DecodeFlags>();
    DecodeOptions& o = f->options;
    c->AddFlag(
        textFlag("freq", &f->freq,
                 "decode somewhere other than the recipe's frequency, e.g. 144.8 (a bare number is MHz)"));
    c->AddFlag(
        textFlag("device", &o.device,
                 "which radio: an id (dev_...), id prefix or row number from 'corv devices' (default: the "
                 "first real radio)"));
    c->AddFlag(boolFlag("take-over", &o.takeOver,
                        "decode even when somebody is using the radio; it is theirs again afterwards"));
    c->AddFlag(boolFlag("job", &o.keep,
                        "keep the job and its records after corv exits ('corv jobs cancel' stops it)"));
    c->AddFlag(numberFlag<int64_t>("count", &o.count, "int",
                                   "stop after this many records, e.g. 5 (default: until Ctrl-C)"));
    c->Run = [&app, f](const Context& ctx, Command& cmd, const std::vector<std::string>& args) -> MaybeError {
        // A copy, so that filling in the argument and frequency leaves the flag storage as parsed.
        DecodeOptions opts = f->options;
        opts.decoder = args[0];
        // Without the flag the count is forced to 0, which printRecords takes as no limit.
        opts.count = cmd.FlagChanged("count") ? f->options.count : 0;
        // Empty text counts as not given. With --freq 144.8, a bare number in MHz, freqHz becomes
        // 144800000.
        if (!f->freq.empty()) {
            auto hz = units::ParseFrequency(f->freq);
            if (!hz) {
                return Error::exit(kExitUsage, "--freq " + hz.error().message());
            }
            opts.freqHz = *hz;
        }
        // The inner lambda refers to opts rather than copying it, so runDecode sees the deviceID
        // as it stands when runJobVerb calls it.
        return runJobVerb(ctx, app, opts.device, opts.deviceID,
                          [&](VerbSession& vs) { return runDecode(ctx, vs, opts); });
    };
    return c;
}

} // namespace corvane::tools::cli
