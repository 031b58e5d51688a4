/*
 * Turns the watch command line into a decode job with a filter and an optional notifier, then
 * streams its records or leaves it running in the daemon. Flag text is collected first and parsed
 * in one place by WatchOptions::build, so a bad filter, frequency or notifier is refused before
 * runJobVerb is called. runWatch then resolves the decoder, checks the frequency, starts the job
 * from watchConfig and prints the banner from watchWhat. WatchOptions carries everything between
 * these steps, and its optional parts stay unset when the user asked for no filter or no notifier.
 */
#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/FlagShapes.hpp"
#include "internal/cli/shell/parser/NumberFlag.hpp"
#include "internal/cli/shell/tuning/JobWords.hpp"
#include "internal/cli/work/DecodeCommand.hpp"
#include "internal/cli/work/JobFollower.hpp"
#include "internal/cli/work/WatchCommand.hpp"
#include "internal/cli/work/WatchFilter.hpp"
#include "internal/ui/Sanitize.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/units/Frequency.hpp"

#include <ostream>

namespace corvane::tools::cli {

// Stores each part as soon as it parses, so after a refusal the options are half filled and must
// be thrown away. The order also decides which mistake is reported when there are several:
// frequency first, then the filter, then the notifier.
MaybeError WatchOptions::build(const std::string& decoderName, const std::string& freq,
                               const std::vector<std::string>& where,
                               const std::vector<std::string>& counties, const std::string& near,
                               const std::string& radius, const std::optional<std::string>& notifyText) {
    decoder = decoderName;
    // An empty --freq leaves freqHz at 0, which stands for no frequency given; runWatch passes
    // that 0 to requireFrequency. A bare number is MHz, so 146.52 is stored as 146520000.
    if (!freq.empty()) {
        auto hz = units::ParseFrequency(freq);
        if (!hz) {
            return Error::exit(kExitUsage, "--freq " + hz.error().message());
        }
        freqHz = *hz;
    }
    auto built = buildPredicate(where, counties, near, radius);
    if (!built) {
        return usageError(built.error());
    }
    // Stays unset when no filter flag was given, while predWords still gets a phrase for the
    // banner.
    predicate = built->predicate;
    predWords = built->words;
    // Tests whether the flag was present, not whether its text is empty: an empty text goes on to
    // parseNotify, which refuses it for having no colon.
    if (notifyText) {
        auto target = parseNotify(*notifyText);
        if (!target) {
            return usageError(target.error());
        }
        notify = *target;
    }
    return {};
}

v1::DecodeConfig watchConfig(const WatchOptions& o) {
    v1::DecodeConfig config;
    config.set_decoder(o.decoder);
    config.set_frequency_hz(o.freqHz);
    config.set_device_id(o.deviceID);
    config.set_take_over(o.takeOver);
    // Detaching is expressed to the daemon only through keep, so it has to be set before the job
    // starts; the detach branch in runWatch merely prints and returns.
    config.set_keep(o.detach);
    // Calling mutable_predicate() marks the field as present even if nothing is written to it, so
    // it is reached only when there is a filter to copy. The notifier below follows the same rule.
    if (o.predicate) {
        *config.mutable_predicate() = *o.predicate;
    }
    if (o.notify) {
        *config.mutable_notify() = *o.notify;
    }
    return config;
}

// Works from the started job rather than from the options alone, so it can name the channel and
// the frequency in use. Details that are not known are left out instead of shown as blanks.
std::string watchWhat(const Context& ctx, VerbSession& vs, const v1::Job& job, const WatchOptions& o) {
    const ui::Style& st = vs.proseStyle();
    const auto channel = decodeChannel(ctx, vs, job.job_id());
    std::string first = "watching " + o.decoder;
    // A frequency of 0 means none is known, and the banner then names the decoder alone.
    if (const uint64_t hz = decodeFrequency(job, channel); hz != 0) {
        first += " on " + units::FormatFrequency(hz);
    }
    if (channel) {
        first += ", " + st.Muted(channel->channel_id());
    }
    // The filter words hold text typed by the user, so they are sanitized before printing.
    // Sanitizing comes before Muted, so it acts on that text and not on the styling added around
    // it.
    std::vector<std::string> lines = {first, st.Muted("filter: " + ui::sanitize(o.predWords))};
    if (o.notify) {
        // An unset protobuf string reads as empty, so testing for non-empty text finds the target
        // in use. parseNotify sets exactly one target on success, so "none" is only the fallback
        // for a message with nothing set.
        std::string how = "none";
        if (!o.notify->webhook().empty()) {
            how = "webhook to " + o.notify->webhook();
        } else if (!o.notify->shell().empty()) {
            how = "shell: " + o.notify->shell();
        } else if (o.notify->macos_notification()) {
            how = "desktop notification";
        }
        lines.push_back(st.Muted("notify: " + ui::sanitize(how)));
    }
    if (const std::string uri = clipsURI(job); !uri.empty()) {
        lines.push_back(st.Muted("overs recorded as " + uri));
    }
    std::string out;
    for (const auto& l : lines) {
        // Joins with a newline and two spaces, which indents every line but the first. The result
        // has no final newline, so the callers add their own.
        out += (out.empty() ? "" : "\n  ") + l;
    }
    return out;
}

// Takes the options by value because the decoder name is replaced below; the caller's copy keeps
// what was typed.
MaybeError runWatch(const Context& ctx, VerbSession& vs, WatchOptions o) {
    // A failed lookup does not end the run here: the typed name is kept and goes on to the
    // frequency check and StartDecode. This has to come first so that the check, the job and the
    // banner all use the same resolved name.
    if (auto resolved = vs.Session.Client->ResolveDecoder(ctx, o.decoder)) {
        o.decoder = resolved->name;
    }
    // Checked before StartDecode, so a refusal here leaves no job behind.
    if (MaybeError e = requireFrequency(ctx, vs, o.decoder, o.freqHz)) {
        return e;
    }
    auto job = vs.Session.Client->StartDecode(ctx, watchConfig(o));
    if (!job) {
        return decodeFailure(vs, o.decoder, job.error());
    }
    const ui::Style& st = vs.proseStyle();
    const std::string what = watchWhat(ctx, vs, *job, o);
    // Returns without subscribing or reaching decodeStopped below, since the job is meant to
    // outlive this process. The printed cancel command is how the user ends it later.
    if (o.detach) {
        vs.say("%s\n%s\n", what.c_str(), st.Muted("kept: it runs on after corv exits").c_str());
        vs.say("left running; %s stops it\n",
               st.Cmd("corv jobs cancel " + jobRowName(ctx, vs, *job)).c_str());
        return {};
    }
    vs.say("%s\nCtrl-C stops\n", what.c_str());
    // The error is held rather than returned at once, so a failed subscription still reaches the
    // check below; by then the job has been started and somebody has to deal with it.
    MaybeError e;
    if (auto stream = subscribeJob(ctx, vs, job->job_id())) {
        e = printRecords(ctx, vs, **stream, *job, o.count);
    } else {
        e = stream.error();
    }
    // Runs before the held error is returned, and does not replace it, so the caller still learns
    // why the stream ended.
    if (jobRunning(*job)) {
        decodeStopped(ctx, vs, *job, false);
    }
    return e;
}

namespace {

// Storage the flags write into. Values that need parsing are kept as raw text beside the options;
// device, take-over, detach and count go straight into options, whose other fields stay at their
// defaults.
struct WatchFlags {
    WatchOptions options;
    std::string freq, near, radius, notify;
    std::vector<std::string> where, counties;
};

} // namespace

// Only describes the command and binds its flags; no flag value is read until Run is called. Run
// keeps a reference to app, so app must outlive the command.
CommandPtr newWatchCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "watch <decoder>";
    c->Short = "Decode with a filter, and fire a notifier when it matches";
    c->GroupID = "looking";
    // The line breaks and the indentation of the flag table are written into the string itself, so
    // an edit has to wrap and align the text by hand.
    c->Long =
        "watch runs a decoder like 'corv decode', but only shows records that pass a\nfilter, and can hand a "
        "match "
        "to a notifier. It is how you wait for one thing\non the air: a county's weather alert, a particular "
        "station, traffic from a\nplace. The decoder is any 'corv decoders' lists; the filter and the "
        "notifier\nwork the same whichever one you name, because they read the record every\ndecoder "
        "produces, not "
        "the decoder.\n\nBy default watch stays attached and streams the matching records, the way\ndecode "
        "streams "
        "every record. --detach leaves the job running in the daemon\nafter corv exits, so the notifier "
        "fires with "
        "nothing connected -- which is the\npoint of a watch: an alert must reach you when you are not "
        "looking. "
        "--detach\nprints the job id and how to stop it ('corv jobs cancel') and exits.\n\nThe filter is "
        "built from "
        "the flags, ANDed together. --where is the general\nform and works on any field a decoder emits; "
        "--near and "
        "--county are shortcuts\nfor two common cases:\n\n  --where field=value   the general test: any "
        "field, by "
        "name. Also field!=value\n                        (not equal), field~value (contains: a whole word, "
        "or\n  "
        "                      words in order, ignoring case, so 'text~net control'\n                        "
        "finds a "
        "speech record that says it), and field>value,\n                        >=, <, <= (numeric). Repeat "
        "for more "
        "tests.\n  --near LAT,LON --radius R   records with a position within R of a point\n                 "
        "       "
        "(R is 10km, 500m, 5nm, 3mi). Position is a field every\n                        decoder that has "
        "one "
        "reports, so this is not tied to any.\n  --county FIPS         shorthand for --where fips~FIPS: the "
        "county "
        "codes a SAME\n                        weather alert carries, as the five-digit FIPS code or the\n   "
        "        "
        "             six-digit SAME code. Repeat for more; a record matches\n                        if it "
        "names any "
        "of them. A decoder with no 'fips' field\n                        never matches, which is the honest "
        "answer.\n\n--notify hands each match to a notifier. Bare --notify is a desktop\nnotification; "
        "--notify=webhook:URL POSTs the record (URL is http:// or https://),\n--notify=shell:CMD runs a "
        "command with "
        "the record's JSON on stdin (an explicit\ntarget takes the '=' form, so a bare --notify can still "
        "mean the "
        "desktop one).\nThe daemon runs the notifier, so it fires whether or not corv is attached.\n\n--json "
        "prints "
        "one DecodeRecord per line (NDJSON): the matches and nothing else.";
    c->Example =
        "  corv watch same --county 06009 --notify        # a weather alert for your county\n  corv watch "
        "aprs --where device_id=CRVTST-1     # one station\n  corv watch aprs --where 'temp_c>25'            "
        "# only when it is warm\n  corv watch aprs --near 37.76,-122.42 --radius 10km\n  corv watch same "
        "--county 06009 --notify=shell:'espeak-ng alert' --detach\n  corv watch speech --freq 146.52 --where "
        "'text~net control' --notify --detach";
    // Run reads args[0] without checking, and relies on this to guarantee that it exists.
    c->Args = ExactArgs(1);
    c->ValidArgs = completeDecoderArgument(app);
    // The flags hold plain pointers into this object, which must therefore outlive this function.
    // The copy of the shared pointer captured by Run keeps it alive for as long as the command has
    // that callback.
    auto f = std::make_shared<WatchFlags>();
    WatchOptions& o = f->options;
    c->AddFlag(
        textFlag("freq", &f->freq,
                 "watch somewhere other than the recipe's frequency, e.g. 144.8 (a bare number is MHz)"));
    c->AddFlag(
        textFlag("device", &o.device,
                 "which radio: an id (dev_...), id prefix or row number from 'corv devices' (default: the "
                 "first real radio)"));
    c->AddFlag(boolFlag("take-over", &o.takeOver,
                        "watch even when somebody is using the radio; it is theirs again afterwards"));
    c->AddFlag(listFlag("where", &f->where,
                        "a field test: field=value, field!=value, field~value, field>value (repeatable)"));
    c->AddFlag(
        listFlag("county", &f->counties,
                 "a county the record must name in its 'fips' field: the five-digit FIPS code (06009) or the "
                 "six-digit SAME code (006009) (repeatable)"));
    c->AddFlag(
        textFlag("near", &f->near, "records from around here: LAT,LON, e.g. 37.76,-122.42 (needs --radius)"));
    c->AddFlag(textFlag("radius", &f->radius, "how far around --near to look: 10km, 500m, 5nm, 3mi"));
    // The word "macos" is the value a bare --notify receives, and parseNotify compares against
    // exactly that word, so the two must change together.
    c->AddFlag(bareValueFlag(
        "notify", &f->notify, "macos",
        "hand each match to a notifier: bare (desktop notification), webhook:URL or shell:CMD"));
    c->AddFlag(boolFlag("detach", &o.detach,
                        "leave the job running after corv exits so the notifier fires unattended ('corv jobs "
                        "cancel' stops it)"));
    // Bound to the same bool as --detach. Run asks for both flags by name, and either one is
    // enough to detach.
    c->AddFlag(boolFlag("job", &o.detach, "alias for --detach"));
    c->AddFlag(numberFlag<int64_t>("count", &o.count, "int",
                                   "stop after this many matches, e.g. 5 (default: until Ctrl-C)"));
    c->Run = [&app, f](const Context& ctx, Command& cmd, const std::vector<std::string>& args) -> MaybeError {
        // Starts from fresh options, so build fills empty fields and the storage bound to the
        // flags is not altered by a run.
        WatchOptions opts;
        opts.device = f->options.device;
        opts.takeOver = f->options.takeOver;
        opts.detach = cmd.BoolFlag("detach") || cmd.BoolFlag("job");
        opts.count = cmd.FlagChanged("count") ? f->options.count : 0;
        // Keeps an absent flag apart from one given with empty text, a difference the plain string
        // cannot show.
        const std::optional<std::string> notify =
            cmd.FlagChanged("notify") ? std::optional<std::string>(f->notify) : std::nullopt;
        if (MaybeError e = opts.build(args[0], f->freq, f->where, f->counties, f->near, f->radius, notify)) {
            return e;
        }
        // The callback refers to opts and ctx on this stack frame, so it must finish before
        // runJobVerb returns. runWatch copies opts only when the callback runs, so a deviceID
        // stored there beforehand reaches watchConfig.
        return runJobVerb(ctx, app, opts.device, opts.deviceID,
                          [&](VerbSession& vs) { return runWatch(ctx, vs, opts); });
    };
    return c;
}

} // namespace corvane::tools::cli
