/*
 * Runs a frequency sweep as a job in the daemon and turns the way it ended into a printed scan or
 * an error. The command settles range, gain and sort order first; then runScan calls sweep, which
 * starts the job, waits for it in followJob and fetches the scan that the job names. News of the
 * job arrives both as pushed events and through a two-second poll, so a lost event delays the end
 * instead of hiding it. An interrupt is not treated as an error in itself: the job is cancelled
 * and whatever it found is still asked for.
 */
#include "internal/cli/work/ScanCommand.hpp"

#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/NumberFlag.hpp"
#include "internal/cli/shell/tuning/FrequencyTargets.hpp"
#include "internal/cli/shell/tuning/GainWrites.hpp"
#include "internal/ui/Sanitize.hpp"
#include "pkg/bandplan/Lookup.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/corvane/base/Notifier.hpp"
#include "pkg/units/Frequency.hpp"
#include "pkg/units/Levels.hpp"

#include <algorithm>
#include <chrono>
#include <ostream>

namespace corvane::tools::cli {

namespace {

// Carriage return moves to the start of the line and the escape sequence erases to its end, which
// wipes a progress line without starting a new one.
constexpr const char* kReturnAndErase = "\r\x1b[K";

std::string freq(uint64_t hz) {
    return units::FormatFrequency(hz);
}

} // namespace

// When the context ends, this returns the last job seen, not an error, and that job may still say
// RUNNING. The caller has to check ctx.done() to tell an interrupt from a finished job.
Result<v1::Job> followJob(const Context& ctx, VerbSession& vs, const v1::Job& job, ScanProgress& progress) {
    Client& client = *vs.Session.Client;
    auto notifier = std::make_shared<Notifier>();
    auto& events = vs.Session.Events();
    events.setNotifier(notifier);
    Ticker ticker(std::chrono::seconds(2));
    v1::Job last = job;
    // Keeps the newest job for an interrupted return and shows its status. The detail is sanitized
    // because it is text from the daemon on its way to a terminal.
    auto noted = [&](const v1::Job& j) {
        last = j;
        progress.show(ui::sanitize(j.status_detail()));
    };
    while (true) {
        // The generation is read before the queue is looked at, so an event that lands between an
        // empty pop and the wait counts as newer than seen. Read any later, such an event could be
        // slept through until the next tick.
        const uint64_t seen = notifier->generation();
        if (ctx.done()) {
            return last;
        }
        v1::Event event;
        const Take t = events.tryPop(event);
        if (t == Take::Value) {
            // Only news of this job is handled here. Everything else, other jobs' events included,
            // goes to the session, whose state runScan reads afterwards. Each event leads straight
            // back to the top, so the queue is drained before the loop polls or sleeps.
            if (event.has_job() && event.job().job_id() == job.job_id()) {
                if (event.job().state() != v1::RUNNING) {
                    return event.job();
                }
                noted(event.job());
            } else {
                vs.Session.Apply(event);
            }
            continue;
        }
        if (t == Take::Closed) {
            // A stream that closed with an error reports that error. One that closed without is
            // settled by asking for the job once more, since the job may have ended with its last
            // event undelivered; a job still RUNNING becomes an error, as no more events will come
            // to follow it by.
            if (const auto final = events.final(); final && *final) {
                return **final;
            }
            auto j = client.GetJob(ctx, job.job_id());
            if (!j) {
                // A call that fails once the context is done is taken as part of the interrupt, so
                // the caller gets the last known job instead of the call's error.
                if (ctx.done()) {
                    return last;
                }
                return j.error();
            }
            if (j->state() == v1::RUNNING) {
                return Error::text(
                    "the daemon closed the event stream while the scan was still running; corv "
                    "daemon status says whether it is still there");
            }
            return *j;
        }
        // The poll catches an end that no event announced. While the job is running the loop
        // starts over without sleeping, so the queue is checked again before the next wait.
        if (ticker.due(Clock::now())) {
            auto j = client.GetJob(ctx, job.job_id());
            if (!j) {
                if (ctx.done()) {
                    return last;
                }
                return j.error();
            }
            noted(*j);
            if (j->state() != v1::RUNNING) {
                return *j;
            }
            continue;
        }
        // Wakes on new events, the next tick, the context's deadline or a stop request. The loop
        // doesn't ask which it was; it rechecks everything from the top.
        notifier->wait(seen, std::min(ticker.next(), ctx.deadline()), ctx.stopToken());
    }
}

// A result without a scan still counts as success: the user has then been told why, and the caller
// has nothing to print. Failures that should set the exit status come back as errors.
Result<SweepResult> sweep(const Context& ctx, VerbSession& vs, const ScanOptions& o) {
    App& app = *vs.app;
    Client& client = *vs.Session.Client;
    v1::StartJobRequest req;
    v1::ScanConfig& sc = *req.mutable_scan();
    sc.mutable_range()->set_min_hz(o.minHz);
    sc.mutable_range()->set_max_hz(o.maxHz);
    sc.set_dwell_ms(o.dwellMs);
    sc.set_once(true);
    sc.set_take_over(o.takeOver);
    sc.set_device_id(o.deviceID);
    for (auto& g : gainWrites(o.gain)) {
        *sc.add_gains() = std::move(g);
    }
    auto started = client.StartJob(ctx, req);
    if (!started) {
        return started.error();
    }
    vs.say("sweeping %s to %s\n", freq(o.minHz).c_str(), freq(o.maxHz).c_str());
    ScanProgress progress;
    progress.app = &app;
    // IsErrTTY is a callable that may be unset, so it is tested before it is called. JSON output
    // turns the terminal style of progress off even on a terminal.
    progress.tty = app.IsErrTTY && app.IsErrTTY() && !app.JSON;
    auto followed = followJob(ctx, vs, *started, progress);
    // Wipes the progress line before the outcome is looked at, so that an error or message starts
    // on a clean line.
    if (progress.on) {
        *app.Stderr << kReturnAndErase;
        app.Stderr->flush();
        progress.on = false;
    }
    if (!followed) {
        return followed.error();
    }
    SweepResult result{std::nullopt, *followed};
    // followJob returns normally on an interrupt too, so this is where the two endings part. The
    // answer is taken once, and it decides the context, the cancel and the wording of what
    // follows.
    const bool interrupted = ctx.done();
    // After Ctrl-C every later call runs on a short clean-up context.
    auto [cleanup, release] = CleanupContext(ctx, std::chrono::seconds(2));
    // Calls the context's cancel function on every return below, the early ones included.
    struct Release {
        CancelFunc c;
        ~Release() { c(); }
    } releaseOnReturn{release};
    const Context& calls = interrupted ? cleanup : ctx;
    if (interrupted) {
        // A refused or failed cancel is let pass: the job stays as followJob last saw it, and the
        // scan is still asked for.
        if (auto cancelled = client.CancelJob(cleanup, started->job_id())) {
            result.job = *cancelled;
        }
    }
    // Tested after the cancel, because the answer to the cancel may have replaced the job.
    if (result.job.state() == v1::FAILED) {
        return Error::exit(1, scanFailure(result.job, app.ErrStyle));
    }
    // A job that names no scan is an error under --json, where a tool would otherwise get empty
    // output and a zero status. A person gets the job's own words and the reason instead, and the
    // result goes back without a scan.
    auto id = scanIDOf(result.job);
    if (!id) {
        if (app.JSON) {
            return Error::exit(1, id.error().message() + ": " + result.job.status_detail());
        }
        vs.say("%s (%s)\n", ui::sanitize(result.job.status_detail()).c_str(),
               ui::sanitize(id.error().message()).c_str());
        return result;
    }
    auto scan = client.GetScan(calls, *id);
    if (!scan) {
        // Only an interrupted run without --json softens a failed fetch into a note; in the other
        // cases the error is passed on.
        if (!interrupted || app.JSON) {
            return scan.error();
        }
        vs.say("stopped before the daemon could report what it found (%s says whether the scan is still "
               "running)\n",
               vs.proseStyle().Cmd("corv state").c_str());
        return result;
    }
    result.scan = std::move(*scan);
    return result;
}

MaybeError runScan(const Context& ctx, VerbSession& vs, const ScanOptions& o) {
    auto r = sweep(ctx, vs, o);
    if (!r) {
        return r.error();
    }
    // sweep has already said why there is no scan, so this ends quietly with success.
    if (!r->scan) {
        return {};
    }
    App& app = *vs.app;
    // A cancelled job can still carry a scan. The note says it is partial, and the results are
    // printed as usual.
    if (r->job.state() == v1::CANCELLED && !app.JSON) {
        vs.say("stopped early: %s\n", ui::sanitize(r->job.status_detail()).c_str());
    }
    if (app.JSON) {
        return app.printJSON(*r->scan);
    }
    printScan(app, *r->scan, scanGainElements(vs.Session.State, o.deviceID, *r->scan), o);
    return {};
}

// The range reading is tried first, so text that parses as a range is never looked up as a band.
// "144M..148M" gives 144000000 and 148000000 and returns false. On an error the outputs are left
// untouched. parts may be null, and is written only for a band.
Result<bool> rangeOrBand(const std::string& arg, uint64_t& minHz, uint64_t& maxHz, std::string& input,
                         std::vector<std::string>* parts) {
    auto range = parseRange(arg);
    if (range) {
        minHz = range->low;
        maxHz = range->high;
        input = arg;
        return false;
    }
    auto band = bandplan::ResolveBand(arg);
    if (!band) {
        // Nothing tells whether a range or a band was meant, so the message gives both the parse
        // error and the failed lookup.
        return Error::exit(kExitUsage, range.error().message() + ", and no band called " + Quote(arg) +
                                           "; check with: corv bands");
    }
    minHz = band->MinHz;
    maxHz = band->MaxHz;
    input = band->Name;
    if (parts != nullptr) {
        *parts = band->Parts;
    }
    return true;
}

CommandPtr newScanCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "scan [low..high]";
    c->Short = "Sweep a range and list the signals on it";
    c->GroupID = "looking";
    c->Example =
        "  corv scan 144M..148M            # the 2 m band\n  corv scan --band 2m             # the same, "
        "by name\n  corv scan 162.4M..162.55M       # the NOAA weather channels\n  corv scan 144M..148M "
        "--gain 30  # at a known gain, so two sweeps compare\n  corv scan 144M..148M --json     # the "
        "Scan message, for tools";
    c->Long =
        "scan points the radio across a range of frequencies, measures the noise floor\nat each stop and "
        "reports "
        "the carriers that stand above it: where they are,\nhow wide, and how far over the floor.\n\nThe "
        "sweep "
        "runs in the daemon, which owns the radio for the few seconds it\ntakes -- so scan will not "
        "interrupt "
        "someone who is listening. It says who\nhas the radio instead, and --take-over is the way to "
        "insist.\n\n"
        "The sweep holds the tuner's gain still for its whole length, because a level\nmeasured against a "
        "moving "
        "AGC is not a number, and says where it held it.\nWithout --gain that is wherever the radio was "
        "left, so "
        "two sweeps of one band\ncan differ by the last tune's gain; --gain 30 pins it there, and --gain "
        "auto\n"
        "lets the radio's AGC settle and pins that. The radio goes back to its own\nsetting "
        "afterwards.\n\nWhat "
        "it finds is what is sitting on the band while it looks. A row's SEEN\ncolumn is the evidence: 8/8 "
        "means "
        "the signal was there every time scan\nlooked at that frequency, 1/8 means it caught one burst. "
        "Nothing "
        "is\nfiltered on that count -- an intermittent packet is exactly what you might\nbe scanning for -- "
        "so "
        "read it rather than trusting the row alone.\n\nWIDTH is the equivalent rectangular width: the width "
        "a "
        "flat signal with the\nsame spread would have. It does not grow with signal strength the way "
        "the\nwidth "
        "of a peak above a threshold does. Below the analysis resolution it\nsays so rather than quoting a "
        "number.\n\nThe floor is measured per bin and is far below what a channel meter reads\nfor the same "
        "air, "
        "because a channel is thousands of bins wide.\n\n--json prints one Scan object when the sweep "
        "finishes "
        "and nothing before it:\nthe answer is the whole scan, not the steps it took to get there. Progress\n"
        "goes to stderr, where a person can see it and a pipe cannot.";
    c->Args = MaximumNArgs(1);
    // The flags write into these two objects through raw pointers, and Run's captured copies of
    // the shared pointers keep them alive. Sort order is held as text, since the options have only
    // a yes or no for it, set once the word is checked.
    auto o = std::make_shared<ScanOptions>();
    auto sort = std::make_shared<std::string>("freq");
    c->AddFlag(textFlag("band", &o->bandName,
                        "sweep a named band instead of a range, e.g. 2m (corv bands lists them)"));
    c->AddFlag(
        numberFlag<uint32_t>("dwell", &o->dwellMs, "uint32",
                             "milliseconds to listen at each stop, e.g. 400; longer finds weaker signals "
                             "(default: the daemon's 250)"));
    c->AddFlag(
        numberFlag<double>("min-snr", &o->minSNR, "float",
                           "hide anything weaker than this many dB over the noise floor (default: show "
                           "everything found)"));
    c->AddFlag(textFlag("sort", sort.get(), "row order: freq or snr", "freq"));
    c->AddFlag(boolFlag("take-over", &o->takeOver,
                        "sweep even when somebody is using the radio; it is theirs again afterwards"));
    c->AddFlag(textFlag("device", &o->device,
                        "which radio: an id (dev_...), id prefix or row number from 'corv devices' (default: "
                        "the first real radio)"));
    c->AddFlag(
        textFlag("gain", &o->gain,
                 "receiver gain: auto, dB such as 30 for the first stage, or stages such as "
                 "LNA=0,VGA=20 (corv help gain); held for the whole sweep; default: the gain the radio "
                 "is on"));
    c->Run = [&app, o, sort](const Context& ctx, Command&,
                             const std::vector<std::string>& args) -> MaybeError {
        // The copy takes the resolved range and sort order, which leaves the values bound to the
        // flags as parsed.
        ScanOptions opts = *o;
        if (!args.empty()) {
            if (!opts.bandName.empty()) {
                return Error::exit(kExitUsage,
                                   "give a range or --band, not both: a range and a band name say "
                                   "two different things about where to look");
            }
            // The bare argument may be a band name as well. parts is null because a sweep needs
            // only the band's two edges.
            if (auto r = rangeOrBand(args[0], opts.minHz, opts.maxHz, opts.rangeInput, nullptr); !r) {
                return r.error();
            }
        } else if (opts.bandName.empty()) {
            return Error::exit(kExitUsage,
                               "scan needs a range: corv scan 144M..148M, or corv scan --band 2m; "
                               "check with: corv bands");
        } else {
            auto band = bandplan::ResolveBand(opts.bandName);
            if (!band) {
                return Error::exit(kExitUsage, band.error().message());
            }
            opts.minHz = band->MinHz;
            opts.maxHz = band->MaxHz;
            opts.rangeInput = band->Name;
        }
        // Parsed only to refuse bad text before any session or job exists. The parsed value is
        // dropped, and sweep works from the text again.
        if (!opts.gain.empty()) {
            if (auto g = units::ParseGains(opts.gain); !g) {
                return Error::exit(kExitUsage, "--gain " + g.error().message());
            }
        }
        // An empty --sort value means the same as freq.
        if (sort->empty() || *sort == "freq") {
            opts.sortBySNR = false;
        } else if (*sort == "snr") {
            opts.sortBySNR = true;
        } else {
            return Error::exit(kExitUsage, "--sort must be freq or snr");
        }
        // The callback holds opts by reference, so a device id that runJobVerb stores in
        // opts.deviceID is the one sweep sends and runScan looks up.
        return runJobVerb(ctx, app, opts.device, opts.deviceID,
                          [&](VerbSession& vs) { return runScan(ctx, vs, opts); });
    };
    return c;
}

} // namespace corvane::tools::cli
