/*
 * Runs the monitor verb from its flags to its report. The command's Run turns the arguments into
 * MonitorOptions and hands them to runMonitor, which starts a job, then folds detections into a
 * MonitorLog until the job stops running or the user interrupts. The job's state arrives both as
 * events and from a GetJob every two seconds. At the end the log goes to printMonitorJSON or
 * printMonitorReport, which share filterMonitorCarriers and so show the same carriers. The live
 * feed, the notes and the tallies go to stderr, and the report's table goes to stdout.
 */
#include "internal/cli/work/MonitorCommand.hpp"

#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/NumberFlag.hpp"
#include "internal/cli/shell/parser/Output.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/plots/Charts.hpp"
#include "internal/cli/shell/records/Ages.hpp"
#include "internal/cli/work/ScanCommand.hpp"
#include "internal/ui/Sanitize.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/base/Notifier.hpp"
#include "pkg/units/Frequency.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>

namespace corvane::tools::cli {

namespace {

double round1(double x) {
    return std::round(x * 10) / 10;
}
double round2(double x) {
    return std::round(x * 100) / 100;
}

std::string carrierCount(size_t n) {
    return countOf(n, "carrier");
}

// The suggested rerun switches off the SNR and skirt filters by flag; --min-hold needs none,
// because it is off unless given. The same text serves the all-filtered message and the closing
// tally.
std::string hint(const ui::Style& st, const MonitorOptions& o) {
    return st.Cmd("corv monitor " + monitorArg(o) + " --min-snr 0 --skirt-db 0");
}

} // namespace

// Adds to the daemon's own words a next step chosen by error code. The status detail comes first
// and the error message fills in when it is empty; both are sanitized before they reach the
// terminal. A code with no advice is appended in brackets, and a failure with no code is the plain
// detail.
std::string monitorFailure(const v1::Job& job, const ui::Style& st, const std::vector<std::string>& parts) {
    std::string detail = ui::sanitize(job.status_detail());
    if (detail.empty()) {
        detail = ui::sanitize(job.error().message());
    }
    const std::string& code = job.error().code();
    if (code.empty()) {
        return detail;
    }
    if (code == "NO_DEVICE" || code == "FREQ_OUT_OF_RANGE") {
        return detail + ". " + st.Cmd("corv devices") + " lists what is here and what it can tune";
    }
    if (code == "DEVICE_BUSY") {
        return detail + ". " + st.Cmd("corv monitor --take-over") +
               " watches anyway, and hands the radio back afterwards";
    }
    if (code == "INVALID_ARGUMENT") {
        // A band group has member bands to offer one by one, so that advice comes before the scan
        // hint. With parts a and b the text ends in "corv monitor a or corv monitor b".
        if (!parts.empty()) {
            std::string each;
            for (const auto& p : parts) {
                each += (each.empty() ? "" : " or ") + st.Cmd("corv monitor " + p);
            }
            return detail + ". Watch one half at a time: " + each;
        }
        if (detail.find("corv scan") != std::string::npos) {
            return detail;
        }
        return detail + ". " + st.Cmd("corv scan") + " sweeps a span too wide for one capture";
    }
    return detail + " [" + code + "]";
}

void printMonitorReport(const App& app, const MonitorOptions& o, const MonitorLog& log, double watchedS) {
    std::ostream& err = *app.Stderr;
    const ui::Style& es = app.ErrStyle;
    const MonitorFiltered f = filterMonitorCarriers(log, o);
    const int hidden = f.weak + f.brief + f.skirt;
    const std::string watched = forPhrase(std::chrono::duration<double>(watchedS));
    // Nothing kept has two causes that must read differently: no carrier at all, or carriers that
    // the filters hid. In either case the function returns before the table, so the code below can
    // rely on kept having at least one entry.
    if (f.kept.empty()) {
        if (hidden == 0) {
            err << "nothing heard on " << monitorArg(o) << " in " << watched << "\n";
        } else {
            err << carrierCount(static_cast<size_t>(hidden)) << " heard, all filtered out ("
                << hiddenReasons(f.weak, f.brief, f.skirt, o) << ")\n"
                << "drop the filters to see them: " << hint(es, o) << "\n";
        }
        err.flush();
        return;
    }
    if (std::any_of(f.kept.begin(), f.kept.end(), [](const MonitorCarrier* c) { return c->announced; })) {
        err << "\n";
        err.flush();
    }
    const ui::Style st = tableStyle(app);
    const double rate = log.rowsPerSecond();
    column time = makeColumn("TIME");
    column freqCol = makeColumn("FREQUENCY");
    column channel = makeColumn("CHANNEL", 0, 0, true);
    column held = makeColumn("HELD (s)", 0, 0, false, true);
    column onAir = makeColumn("ON AIR (s)", 0, 0, false, true);
    column activity = makeColumn("ACTIVITY (" + fmtSeconds(watchedS) + ")", 0, 1);
    column peak = makeColumn("PEAK SNR (dB)", 0, 0, false, true);
    std::string lastTime;
    for (const MonitorCarrier* c : f.kept) {
        const std::string t = mmss(c->firstS);
        // Kept carriers are in first-sighting order, so equal times are neighbours and the repeat
        // is left blank. lastTime holds the text even when the cell is blank, which keeps a third
        // equal time blank too.
        time.cells.push_back(t == lastTime ? "" : st.Muted(t));
        lastTime = t;
        freqCol.cells.push_back(units::FormatFrequency(c->centerHz));
        channel.cells.push_back(monitorChannel(c->centerHz));
        const double h = c->lastS - c->firstS;
        held.cells.push_back(h < 1 ? "<1" : strf("%.0f", h));
        onAir.cells.push_back(onAirCell(*c));
        const auto a = c->activity(watchedS, rate);
        activity.cells.push_back(sparkline(st, std::vector<double>(a.begin(), a.end())));
        peak.cells.push_back(snrInk(st, strf("%.0f", c->peakSNR), o.minSNR, c->peakSNR));
    }
    (void)printColumns(*app.Stdout, st, {time, freqCol, channel, held, onAir, activity, peak});
    app.Stdout->flush();

    const MonitorCarrier* strongest = f.kept.front();
    for (const MonitorCarrier* c : f.kept) {
        // Strictly greater, so among equal peaks the one sighted first is named.
        if (c->peakSNR > strongest->peakSNR) {
            strongest = c;
        }
    }
    const std::string ch = monitorChannel(strongest->centerHz);
    const std::string name = ch != "-"
                                 ? ch + " (" + trimZeros(static_cast<double>(strongest->centerHz) / 1e6) + ")"
                                 : units::FormatFrequency(strongest->centerHz);
    err << carrierCount(f.kept.size()) << " over " << watched << "; strongest " << name << " at "
        << snrInk(es, strf("%.0f dB", strongest->peakSNR), o.minSNR, strongest->peakSNR) << "\n";
    // MonitorLog::fold moves a carrier's centre to its strongest sighting, so the table can differ
    // from the live line. The unsigned difference is taken larger minus smaller. A line printed at
    // 446.0060 MHz against a final 446.0072 MHz is 1200 Hz off, past the 1 kHz limit, and brings
    // the note. Carriers that had no live line hold announcedHz 0 and must not count.
    const bool moved = std::any_of(f.kept.begin(), f.kept.end(), [](const MonitorCarrier* c) {
        const uint64_t d =
            c->centerHz > c->announcedHz ? c->centerHz - c->announcedHz : c->announcedHz - c->centerHz;
        return c->announced && d > 1000;
    });
    if (moved) {
        err << es.Muted("frequencies are each carrier's strongest reading; the live feed printed its first")
            << "\n";
    }
    if (hidden > 0) {
        err << carrierCount(static_cast<size_t>(hidden)) << " not shown ("
            << hiddenReasons(f.weak, f.brief, f.skirt, o) << "); " << hint(es, o) << "\n";
    }
    err.flush();
}

// One object per kept carrier, in first-sighting order. The table's "-" for a channel without a
// name becomes an empty string. Where looks were not counted on_air_s is 0, and looks_possible 0
// tells that apart from a carrier hardly heard. The first failed write ends the output and is
// returned.
MaybeError printMonitorJSON(const App& app, const MonitorOptions& o, const MonitorLog& log, double watchedS) {
    const MonitorFiltered f = filterMonitorCarriers(log, o);
    const double rate = log.rowsPerSecond();
    for (const MonitorCarrier* c : f.kept) {
        const std::string ch = monitorChannel(c->centerHz);
        nlohmann::ordered_json slices = nlohmann::ordered_json::array();
        for (double v : c->activity(watchedS, rate)) {
            slices.push_back(round2(v));
        }
        nlohmann::ordered_json row;
        row["detection_id"] = c->id;
        row["center_hz"] = c->centerHz;
        row["channel"] = ch == "-" ? "" : ch;
        row["first_s"] = round1(c->firstS);
        row["held_s"] = round1(c->lastS - c->firstS);
        row["on_air_s"] = round1(c->onAirSeconds().value_or(0));
        row["looks"] = c->looks;
        row["looks_possible"] = c->looksPossible;
        row["peak_snr_db"] = c->peakSNR;
        row["bandwidth_hz"] = c->bwHz;
        row["on_air_slices"] = std::move(slices);
        if (MaybeError e = app.printArray(row)) {
            return e;
        }
    }
    return {};
}

MaybeError runMonitor(const Context& ctx, VerbSession& vs, const MonitorOptions& o) {
    App& app = *vs.app;
    Client& client = *vs.Session.Client;
    v1::StartJobRequest req;
    v1::MonitorConfig& mc = *req.mutable_monitor();
    mc.mutable_range()->set_min_hz(o.minHz);
    mc.mutable_range()->set_max_hz(o.maxHz);
    mc.set_duration_ms(std::chrono::duration_cast<std::chrono::milliseconds>(o.forDur).count());
    mc.set_device_id(o.deviceID);
    mc.set_take_over(o.takeOver);
    auto started = client.StartJob(ctx, req);
    if (!started) {
        return started.error();
    }
    const std::string jobID = started->job_id();

    // The telemetry stream gets a context of its own, and the guard cancels it on every return
    // from here on, the error returns inside the loop included.
    auto [teleCtx, teleCancel] = WithCancel(ctx);
    struct Release {
        CancelFunc c;
        ~Release() { c(); }
    } releaseTelemetry{teleCancel};
    v1::TelemetrySubscription sub;
    sub.add_types(v1::DETECTION);
    auto watched = client.WatchTelemetry(teleCtx, sub);
    if (!watched) {
        return watched.error();
    }
    TelemetryStream telemetry = std::move(*watched);

    const std::string lo = units::FormatFrequency(o.minHz);
    const std::string hi = units::FormatFrequency(o.maxHz);
    if (o.forDur.count() == 0) {
        vs.say("watching %s to %s until you stop it (Ctrl-C)\n", lo.c_str(), hi.c_str());
    } else {
        vs.say("watching %s to %s for %s\n", lo.c_str(), hi.c_str(), forPhrase(o.forDur).c_str());
    }

    // Zero for each time in the log. It is taken once the subscription stands, and first sightings
    // and the measured watch length share it as their origin.
    const Clock::time_point start = Clock::now();
    MonitorLog log;
    auto fold = [&](const v1::TelemetryMsg& msg) {
        if (!msg.has_detection() || !inWatchedRange(msg.detection(), o)) {
            return;
        }
        const double now = std::chrono::duration<double>(Clock::now() - start).count();
        MonitorCarrier& c = log.fold(msg.detection(), now);
        // The feed applies the SNR filter, but cannot know the final hold time or a later,
        // stronger neighbour, so a carrier printed here may be absent from the table. A carrier
        // that starts at 6 dB with an 8 dB minimum is announced later, when a sighting lifts its
        // peak to 8. The announced flag limits it to one line.
        if (!c.announced && !app.JSON && (o.minSNR <= 0 || c.peakSNR >= o.minSNR)) {
            c.announced = true;
            c.announcedHz = c.centerHz;
            *app.Stderr << liveLine(app.ErrStyle, c, now, o) << "\n";
            app.Stderr->flush();
        }
    };

    auto notifier = std::make_shared<Notifier>();
    auto& events = vs.Session.Events();
    // Both queues signal one notifier, so a single wait wakes for either.
    events.setNotifier(notifier);
    telemetry->queue().setNotifier(notifier);
    Ticker ticker(std::chrono::seconds(2), start);
    v1::Job last = *started;
    bool interrupted = false;
    bool telemetryOpen = true;
    bool eventsOpen = true;
    while (last.state() == v1::RUNNING) {
        // Read before the queues are polled: an item that lands after its queue was found empty
        // moves the generation past seen, and the wait below returns at once. Read later, the loop
        // could sleep through that item until the next tick.
        const uint64_t seen = notifier->generation();
        if (ctx.done()) {
            interrupted = true;
            break;
        }
        bool served = false;
        if (telemetryOpen) {
            v1::TelemetryMsg msg;
            const Take t = telemetry->queue().tryPop(msg);
            if (t == Take::Value) {
                fold(msg);
                served = true;
            } else if (t == Take::Closed) {
                telemetryOpen = false;
            }
        }
        if (eventsOpen) {
            v1::Event event;
            const Take t = events.tryPop(event);
            if (t == Take::Value) {
                served = true;
                if (event.has_job() && event.job().job_id() == jobID) {
                    last = event.job();
                    // Back to the loop condition, which ends the watch at once when the job has
                    // left RUNNING.
                    continue;
                }
                vs.Session.Apply(event);
            } else if (t == Take::Closed) {
                // A closed event stream ends the loop. Its final error, if there is one, becomes
                // the command's; without one, a last GetJob refreshes the job's state, and a
                // failed ask counts as an interruption when the context is done.
                eventsOpen = false;
                if (const auto final = events.final(); final && *final) {
                    return **final;
                }
                auto j = client.GetJob(ctx, jobID);
                if (j) {
                    last = *j;
                } else {
                    interrupted = ctx.done();
                }
                break;
            }
        }
        // The poll catches a state change that no event brought. A failed ask is returned as the
        // command's error, except after the context ended, which is handled as an interruption.
        if (ticker.due(Clock::now())) {
            auto j = client.GetJob(ctx, jobID);
            if (!j) {
                if (!ctx.done()) {
                    return j.error();
                }
                interrupted = true;
                break;
            }
            last = *j;
            continue;
        }
        // Each pass takes at most one item per queue, so the wait is left out while anything was
        // served and a backlog drains without pauses.
        if (!served) {
            notifier->wait(seen, std::min(ticker.next(), ctx.deadline()), ctx.stopToken());
        }
    }

    if (interrupted) {
        // The command's context has already ended and cannot carry the cancel request, so the
        // request gets a cleanup context with two seconds. If it fails, last keeps the state seen
        // before and the report is still printed.
        auto [cleanup, cancel] = CleanupContext(ctx, std::chrono::seconds(2));
        auto cancelled = client.CancelJob(cleanup, jobID);
        cancel();
        if (cancelled) {
            last = *cancelled;
        }
    } else {
        // Detections already on their way when the job ended still belong to the watch.
        const Clock::time_point drainUntil = Clock::now() + std::chrono::milliseconds(250);
        // The 250 ms are a limit for the whole drain: a new detection does not extend it. A closed
        // stream ends it early.
        while (telemetryOpen && Clock::now() < drainUntil) {
            const uint64_t seen = notifier->generation();
            v1::TelemetryMsg msg;
            const Take t = telemetry->queue().tryPop(msg);
            if (t == Take::Value) {
                fold(msg);
            } else if (t == Take::Closed) {
                telemetryOpen = false;
            } else {
                notifier->wait(seen, drainUntil, ctx.stopToken());
            }
        }
    }
    telemetry->cancel();

    if (last.state() == v1::FAILED) {
        return Error::exit(1, monitorFailure(last, app.ErrStyle, o.parts));
    }
    // A watch that was cut short or had no set length is measured by the clock. With --for 60s
    // stopped at 20 s, watchedS is about 20, so an ACTIVITY cell spans 2.5 s; with 60, the hits
    // would crowd into the first three cells.
    double watchedS = std::chrono::duration<double>(o.forDur).count();
    if (o.forDur.count() == 0 || interrupted) {
        watchedS = std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (app.JSON) {
        return printMonitorJSON(app, o, log, watchedS);
    }
    printMonitorReport(app, o, log, watchedS);
    return {};
}

namespace {

struct MonitorFlags {
    MonitorOptions options;
    std::string forText = "60s";
    std::string minHold;
};

} // namespace

CommandPtr newMonitorCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "monitor <band|range>";
    c->Short = "Park on a band and log the transmissions on it";
    c->GroupID = "looking";
    c->Example =
        "  corv monitor gmrs-462           # watch the GMRS 462 MHz half for a minute\n  corv monitor "
        "462.5M..462.75M    # the same range, spelled out\n  corv monitor gmrs-462 --for 5m  # a longer "
        "radio check\n  corv monitor gmrs-462 --json    # the carriers, for tools";
    c->Long =
        "monitor parks the radio on one band and watches it, then prints a\ntime-ordered log of the carriers "
        "that "
        "came and went: when each first\nappeared, the span it bracketed (HELD), how much of that span it "
        "was\n"
        "actually transmitting (ON AIR), when during the watch it was heard\n(ACTIVITY, an eighth of the "
        "watch per "
        "cell), and how strong it was at its\npeak.\n\nHELD and ON AIR are different questions, and the gap "
        "between them is the\npoint. HELD is first-sighting to last, so a carrier seen at the start "
        "and\nagain at "
        "the end reads a long HELD even if it was silent between. ON AIR is\nthe detector's own count of the "
        "rows it truly saw the carrier in, so a\nstrong signal's intermittent intermod reads a wide HELD but "
        "a "
        "tiny ON AIR,\nand a repeater held down reads the two nearly equal.\n\nUnlike scan it does not "
        "sweep. It "
        "holds one capture on the band and runs\nthe detector without moving, so it never time-shares and "
        "cannot "
        "miss a\ntransmission that starts while it is looking elsewhere. It is the\nstationary, "
        "report-producing "
        "sibling of scan: scan asks what is on a band\nright now, monitor asks what came and went over the "
        "minutes you watched.\n\nThe watch runs in the daemon, which owns the radio for the duration -- so\n"
        "monitor will not interrupt someone who is listening. It says who has the\nradio instead, and "
        "--take-over is the way to insist.\n\nA band wider than one capture can watch is refused; scan "
        "sweeps a "
        "span\nthat wide. The radio's gain is the daemon's to set, as it is for a scan.\n\nWhile it watches, "
        "each "
        "new carrier prints a line on stderr as it is first\nheard. The log table is printed on stdout at "
        "the "
        "end, so a pipe gets the\nreport and a person gets the running commentary. --json prints one "
        "object\nper "
        "carrier, newest columns and all, when the watch ends.\n\nThe log is kept clean by three filters, "
        "each "
        "off with a 0. --min-snr drops\na carrier whose peak never cleared a few dB over the noise floor, so "
        "a\n"
        "detector's marginal hits do not become rows. --min-hold drops a carrier\nheld for less than a set "
        "time, "
        "for when only sustained traffic matters. And\na strong transmitter spills into the channels either "
        "side "
        "of it: --skirt-db\nfolds a much weaker carrier one channel over into the strong one it belongs\nto, "
        "rather than listing the same transmission three times. What each filter\nhid is tallied on stderr, "
        "because a hidden carrier is not a quiet band.";
    c->Args = ExactArgs(1);
    // The flags write through raw pointers into this object. Run's lambda holds a shared_ptr to
    // it, so it lives as long as the command can run.
    auto f = std::make_shared<MonitorFlags>();
    MonitorOptions& o = f->options;
    // The default text here repeats the value in MonitorFlags, as "8" and "25" below repeat those
    // in MonitorOptions; change them together.
    c->AddFlag(textFlag("for", &f->forText,
                        "how long to watch before reporting, e.g. 30s, 2m; 0 watches until Ctrl-C", "60s"));
    c->AddFlag(
        withDefault(numberFlag<double>("min-snr", &o.minSNR, "float",
                                       "hide carriers whose peak was weaker than this many dB over the "
                                       "noise floor; --min-snr 0 shows every carrier heard"),
                    "8"));
    Flag hold =
        textFlag("min-hold", &f->minHold,
                 "hide carriers held for less than this, e.g. 2s (default 0: keep even a brief key-up)");
    hold.valueType = "duration";
    // An empty value is refused, so an empty minHold in Run can mean that the flag was not given.
    // A trailing d is refused before parseAge is asked, so 30d fails whatever parseAge would make
    // of it.
    hold.check = [](const std::string& v) -> MaybeError {
        if (v.empty() || v.back() == 'd' || !parseAge(v)) {
            return Error::text("invalid argument " + Quote(v) +
                               " for \"--min-hold\" flag: give a duration such as "
                               "2s or 1m30s");
        }
        return std::nullopt;
    };
    c->AddFlag(std::move(hold));
    c->AddFlag(withDefault(numberFlag<double>("skirt-db", &o.skirtDb, "float",
                                              "fold a carrier this many dB below a stronger neighbour in an "
                                              "adjacent channel into it as a skirt; --skirt-db 0 lists them"),
                           "25"));
    c->AddFlag(boolFlag("take-over", &o.takeOver,
                        "watch even when somebody is using the radio; it is theirs again afterwards"));
    c->AddFlag(textFlag("device", &o.device,
                        "which radio: an id (dev_...), id prefix or row number from 'corv devices' (default: "
                        "the first real radio)"));
    c->Run = [&app, f](const Context& ctx, Command&, const std::vector<std::string>& args) -> MaybeError {
        // A copy, so that the resolved range and the parsed durations leave the flag values as
        // they were.
        MonitorOptions opts = f->options;
        if (auto r = rangeOrBand(args[0], opts.minHz, opts.maxHz, opts.rangeInput, &opts.parts); !r) {
            return r.error();
        }
        auto forDur = parseAge(f->forText);
        if (!forDur) {
            // Unlike --min-hold, --for has no check on its flag, so a bad value surfaces here, as
            // a usage error.
            return Error::exit(kExitUsage, "--for " + forDur.error().message());
        }
        opts.forDur = *forDur;
        if (!f->minHold.empty()) {
            opts.minHold = *parseAge(f->minHold); // checked by the flag
        }
        return runJobVerb(ctx, app, opts.device, opts.deviceID,
                          [&](VerbSession& vs) { return runMonitor(ctx, vs, opts); });
    };
    return c;
}

} // namespace corvane::tools::cli
