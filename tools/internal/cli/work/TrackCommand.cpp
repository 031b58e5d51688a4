/*
 * Runs a live table of transmitters: records of one protocol are folded into a records::Table,
 * which is redrawn in place or printed as JSON at a fixed rate. The command's Run checks the flags
 * and hands over to runTrack, which finds or starts a decode job, seeds the table from kept
 * records, subscribes to new ones and loops until the stream closes, the redraw limit is met,
 * output fails or the context ends. One silence time serves as both the expiry limit and the width
 * of the HEARD column. A job started here is cancelled on the way out; one that was already
 * running is left alone.
 */
#include "internal/cli/work/TrackCommand.hpp"

#include "internal/cli/shell/ClientCloser.hpp"
#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/BufferedOutput.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/NumberFlag.hpp"
#include "internal/cli/shell/parser/Output.hpp"
#include "internal/cli/shell/plots/ChartWriter.hpp"
#include "internal/cli/shell/plots/Charts.hpp"
#include "internal/cli/shell/records/Ages.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "internal/cli/work/DecodeCommand.hpp"
#include "internal/ui/Sanitize.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/base/Notifier.hpp"
#include "pkg/records/Summary.hpp"

#include <cmath>
#include <ostream>

namespace corvane::tools::cli {

namespace {

// The table's own clock wins when it is set, so ages, slices and expiry are measured on the same
// clock; otherwise the system clock is read.
WallTime tableNow(const records::Table& table) {
    return table.Now ? table.Now() : std::chrono::system_clock::now();
}

// Negative when t lies after now, as with a station whose clock runs ahead; nothing is clamped
// here.
std::chrono::nanoseconds since(WallTime now, WallTime t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now - t);
}

} // namespace

// Matches on the decoder's exact name, not its aliases, which is why runTrack resolves the name
// first. A failed listing, an unknown name and a decoder that reports 0 all end in the same 30
// minutes, so this cannot stop the command.
std::chrono::nanoseconds trackSilence(const Context& ctx, Client& client, const std::string& protocol) {
    if (auto list = client.ListDecoders(ctx)) {
        for (const auto& d : list->decoders()) {
            if (d.name() == protocol && d.entity_silence_s() != 0) {
                return std::chrono::seconds(d.entity_silence_s());
            }
        }
    }
    return std::chrono::minutes(30);
}

// A failed listing looks the same as no running job. runTrack then goes on to StartDecode, and an
// error from that call is the one the user sees.
std::optional<v1::Job> runningDecodeJob(const Context& ctx, Client& client, const std::string& protocol) {
    auto jobs = client.ListJobs(ctx);
    if (!jobs) {
        return std::nullopt;
    }
    for (const auto& j : *jobs) {
        // has_decode comes first because the job list can hold other kinds of job. Any other
        // state, a finished job for instance, does not count as one to reuse.
        if (j.has_decode() && j.decode().decoder() == protocol &&
            (j.state() == v1::RUNNING || j.state() == v1::DEGRADED)) {
            return j;
        }
    }
    return std::nullopt;
}

// Asks for the records of the last `age` and applies them to the table before live ones arrive.
// Zero or a negative age, the default without --since, means no query at all. A failed query is
// returned and ends the command.
MaybeError seedTrack(const Context& ctx, const App& app, Client& client, records::Table& table,
                     const std::string& protocol, std::chrono::nanoseconds age) {
    if (age <= std::chrono::nanoseconds::zero()) {
        return {};
    }
    v1::RecordQuery q;
    q.set_protocol(protocol);
    const auto nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // The query takes an absolute time in nanoseconds since the epoch. With an age of 1h, that is
    // the present time less 3,600,000,000,000.
    q.set_since_ns((nowNs - age).count());
    auto page = client.QueryRecords(ctx, q);
    if (!page) {
        return page.error();
    }
    // Anchors go in ahead of the records, so the table already has them when the first record is
    // applied. Those without a capture id are left out.
    for (const auto& a : page->anchors()) {
        if (!a.anchor().capture_id().empty()) {
            table.Anchor(a);
        }
    }
    // The page lists the newest record first, so it is walked from its end: with three records,
    // indexes 2, 1, 0. The newest is thus applied last, as it would be on a live stream.
    for (int i = page->records_size() - 1; i >= 0; --i) {
        table.Apply(page->records(i));
    }
    if (page->truncated()) {
        // A limit of 0 is the daemon's 1000: the oldest of the window were left out.
        *app.Stderr << app.ErrStyle.Muted("the seed was cut at the newest " +
                                          std::to_string(page->records_size()) +
                                          " records; a shorter --since seeds all of its window")
                    << '\n';
    }
    return {};
}

// Sorts an entity's hearing times into eight equal slices of the window that ends at now. Times
// older than the window are skipped, and a window of zero or less gives eight zeros, which also
// avoids a division by zero further down.
std::array<int, 8> heardSlices(const records::Entity& e, WallTime now, std::chrono::nanoseconds window) {
    std::array<int, 8> out{};
    if (window <= std::chrono::nanoseconds::zero()) {
        return out;
    }
    const double w = std::chrono::duration<double>(window).count();
    for (size_t i = 0; i < e.Heard.size(); ++i) {
        const WallTime t = e.Heard[i];
        if (now - t > window) {
            continue;
        }
        // Seconds from the start of the window. With a 30 min window and a hearing 10 min ago,
        // position is 1800 - 600 = 1200.
        const double position = w - std::chrono::duration<double>(now - t).count();
        // The check above compares whole clock ticks, while this value is a double, so rounding at
        // the old edge could still leave it just under zero and give a negative index.
        if (position < 0) {
            continue;
        }
        // 1200 / 1800 * 8 is 5.33, so that hearing lands in slice 5. One heard at this very moment
        // gives exactly 8, and one stamped later than now gives more; min puts both in slice 7,
        // the last valid index.
        const int slice = std::min(7, static_cast<int>(std::floor(position / w * 8)));
        ++out[static_cast<size_t>(slice)];
    }
    return out;
}

// Scales against a fixed 8 hearings a slice rather than the busiest slice, so rows can be
// compared: 2 hearings give 0.25, 4 give 0.5, and 8 or more a full bar.
std::string heardCell(const ui::Style& style, const std::array<int, 8>& counts) {
    std::vector<double> fracs;
    for (int c : counts) {
        fracs.push_back(std::min(1.0, c / 8.0));
    }
    return sparkline(style, fracs);
}

// Builds the columns cell by cell from table.Rows(), with one reading of the clock for the whole
// table. Each row must push one cell to all six columns, since a row exists only as the same index
// in each of them. The device id and summary come from received data, so they pass through
// ui::sanitize before they reach a terminal.
std::string renderTrack(const App& app, const records::Table& table, std::chrono::nanoseconds window) {
    const ui::Style style = tableStyle(app);
    const WallTime now = tableNow(table);
    const std::string absent = style.glyphs().Absent;
    // The order matters: the loop below fills these by index, and the empty case erases index 4,
    // POSITION. Moving a column means changing both.
    std::vector<column> cols = {makeColumn("DEVICE", 8),
                                makeColumn("LAST HEARD"),
                                makeColumn("SEEN", 0, 0, false, true),
                                makeColumn("HEARD (" + ageWord(window) + ")", 0, 3),
                                makeColumn("POSITION", 10, 2, true),
                                makeColumn("LAST", 16, 1)};
    const auto rows = table.Rows();
    for (const records::Entity* e : rows) {
        cols[0].cells.push_back(ui::sanitize(e->DeviceID));
        cols[1].cells.push_back(ageWord(since(now, e->LastHeard)));
        cols[2].cells.push_back(std::to_string(e->Count));
        cols[3].cells.push_back(heardCell(style, heardSlices(*e, now, window)));
        const std::string pos = e->Position ? records::FormatPosition(&*e->Position) : "";
        cols[4].cells.push_back(pos.empty() ? absent : pos);
        cols[5].cells.push_back(e->Summary.empty() ? absent : ui::sanitize(e->Summary));
    }
    if (rows.empty()) {
        // No station has a position yet: the column is hidden as when every cell is "-".
        cols.erase(cols.begin() + 4);
    }
    std::string out = fitColumns(style, std::move(cols)).text;
    if (rows.empty()) {
        out += style.Muted("(nothing heard yet)") + '\n';
    }
    return out;
}

// The JSON counterpart of renderTrack, with numbers in place of words: the age is in seconds, and
// the eight slices are plain counts, not capped at 8. ordered_json keeps the keys in the order
// they are set here.
nlohmann::ordered_json entitySnapshot(const records::Table& table, std::chrono::nanoseconds window) {
    const WallTime now = tableNow(table);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const records::Entity* e : table.Rows()) {
        nlohmann::ordered_json row;
        row["device_id"] = e->DeviceID;
        row["protocol"] = e->Protocol;
        row["kind"] = e->Kind;
        row["summary"] = e->Summary;
        row["seen"] = e->Count;
        row["age_s"] = std::chrono::duration<double>(now - e->LastHeard).count();
        // 0 stands for an entity with no last record, but a real record may also carry index 0, so
        // the value alone does not tell the two apart.
        row["last_sample_index"] = e->LastSeen ? e->LastSeen->sample_index() : 0;
        if (e->Position) {
            nlohmann::ordered_json p;
            p["latitude"] = e->Position->latitude();
            p["longitude"] = e->Position->longitude();
            row["position"] = std::move(p);
        } else {
            // The key stays and holds null, so a reader finds the same keys in every entity.
            row["position"] = nullptr;
        }
        const auto slices = heardSlices(*e, now, window);
        row["heard_slices"] = std::vector<int>(slices.begin(), slices.end());
        list.push_back(std::move(row));
    }
    nlohmann::ordered_json out;
    out["entities"] = std::move(list);
    return out;
}

namespace {

// The settings of one run. A zero `since` means no seeding, and a zero `count` means no limit on
// redraws.
struct TrackOptions {
    std::string protocol;
    std::chrono::nanoseconds since{0};
    double rate = 2;
    int64_t count = 0;
    bool attach = false;
    // `device` is what the user typed; runTrack looks it up and puts the full id in `deviceID`.
    // Both stay empty when --device is not given.
    std::string device, deviceID;
    bool takeOver = false;
};

// Adds the two ways forward that apply to track, --take-over and --attach, to the error text
// decoderStartFailure builds.
Error trackDecodeFailure(const App& app, const std::string& protocol, const Error& err) {
    const ui::Style& es = app.ErrStyle;
    return decoderStartFailure(es, protocol, err,
                               es.Cmd("corv track " + protocol + " --take-over") + " starts anyway, or " +
                                   es.Cmd("corv track " + protocol + " --attach") +
                                   " folds a decoder already running");
}

// Sets up in a fixed order: connect, resolve names, find or start the job, seed, subscribe, then
// loop. Expects a rate above 0, which the command's Run has checked, since the tick period is 1 /
// rate.
MaybeError runTrack(const Context& ctx, App& app, TrackOptions o) {
    auto dialled = app.dial(ctx);
    if (!dialled) {
        return app.notRunning(dialled.error());
    }
    ClientCloser closer(*dialled);
    Client& client = **dialled;
    // Turns an alias into the decoder's real name, which the silence lookup and the job search
    // compare against. If it cannot be resolved, the name stays as typed and the later calls
    // decide.
    if (auto resolved = client.ResolveDecoder(ctx, o.protocol)) {
        o.protocol = resolved->name;
    }
    if (!o.device.empty()) {
        auto state = client.State(ctx);
        if (!state) {
            return app.notRunning(state.error());
        }
        auto dev = pickDevice(*state, o.device);
        if (!dev) {
            return dev.error();
        }
        o.deviceID = dev->device_id();
    }
    const auto silence = trackSilence(ctx, client, o.protocol);
    // Stays empty with --attach or when a job is already running, and that emptiness is what tells
    // the guard below to cancel nothing.
    std::string started;
    if (!o.attach && !runningDecodeJob(ctx, client, o.protocol)) {
        v1::DecodeConfig config;
        config.set_decoder(o.protocol);
        config.set_device_id(o.deviceID);
        config.set_take_over(o.takeOver);
        auto job = client.StartDecode(ctx, config);
        if (!job) {
            return trackDecodeFailure(app, o.protocol, job.error());
        }
        started = job->job_id();
    }
    // Cancels the job this run started, on whichever path the function is left, a failed seed or
    // subscription included. It is declared after `closer`, so it is destroyed first and the
    // client is still open for the call. ctx may be done by then, after Ctrl-C, so the call gets a
    // cleanup context with a two second limit.
    struct CancelStarted {
        Client& client;
        const Context& ctx;
        const std::string& job;
        ~CancelStarted() {
            if (!job.empty()) {
                auto [cleanup, cancel] = CleanupContext(ctx, std::chrono::seconds(2));
                (void)client.CancelJob(cleanup, job);
                cancel();
            }
        }
    } cancelStarted{client, ctx, started};

    records::Table table;
    if (MaybeError e = seedTrack(ctx, app, client, table, o.protocol, o.since)) {
        return e;
    }
    v1::RecordSubscription sub;
    sub.set_protocol(o.protocol);
    auto stream = client.SubscribeRecords(ctx, sub);
    if (!stream) {
        return app.notRunning(stream.error());
    }
    *app.Stderr << "tracking " << o.protocol << ". "
                << app.ErrStyle.Muted(std::string(o.attach ? "folding what is already being decoded; " : "") +
                                      "a row drops off after " + ageWord(silence) + " of silence")
                << '\n';

    BufferedOutput out(app.StdoutFd, app.Stdout);
    ChartWriter writer(app, out, true, o.rate);
    auto notifier = std::make_shared<Notifier>();
    (*stream)->queue().setNotifier(notifier);
    // A rate of 2 gives 500 ms between redraws, and the highest allowed, 20, gives 50 ms.
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / o.rate));
    Ticker ticker(period);
    int64_t redraws = 0;
    MaybeError result;
    for (;;) {
        // Read before the queue is tried. A record that arrives after an empty tryPop moves the
        // generation on, so the wait at the bottom returns at once instead of sleeping through it.
        const uint64_t seen = notifier->generation();
        bool served = false;
        v1::DecodeRecord record;
        // One record a pass, so the tick below is checked between records and a busy stream cannot
        // hold up the redraw.
        const Take t = (*stream)->queue().tryPop(record);
        if (t == Take::Value) {
            served = true;
            table.Apply(record);
        } else if (t == Take::Closed) {
            const auto final = (*stream)->queue().final();
            // A stream that closes because the user stopped the command is a normal end, so its
            // error is dropped once ctx is done.
            if (final && *final && !ctx.done()) {
                result = **final;
            }
            break;
        }
        if (ticker.due(Clock::now())) {
            served = true;
            // Rows expire just before each output rather than on a timer of their own, so a silent
            // station is gone from the table and the JSON alike.
            table.Expire(tableNow(table), silence);
            if (app.JSON) {
                (void)out.flush();
                if (MaybeError e = app.printArray(entitySnapshot(table, silence))) {
                    result = e;
                    break;
                }
                writer.count();
            } else {
                writer.frame(renderTrack(app, table, silence));
            }
            if (Status st = out.flush(); !st) {
                result = st.error();
                break;
            }
            // Without a limit the counter is never touched. With --count 1 the first redraw brings
            // it to 1 and the loop ends.
            if (o.count > 0 && ++redraws >= o.count) {
                break;
            }
        }
        if (ctx.done()) {
            break;
        }
        // Sleeps only after a pass that found neither a record nor a due tick. A new record, the
        // next tick or a stop request ends the wait.
        if (!served) {
            notifier->wait(seen, ticker.next(), ctx.stopToken());
        }
    }
    return finishView(result, &writer, out);
}

// `since` is kept as typed, because it is parsed when the command runs, where a bad value can be
// reported as a usage error.
struct TrackFlags {
    TrackOptions options;
    std::string since;
};

} // namespace

CommandPtr newTrackCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "track <protocol>";
    c->Short = "A live table of the transmitters a protocol is hearing";
    c->GroupID = "looking";
    c->Long = "track folds a protocol's records into one row per transmitter and redraws\nthe table as "
              "packets arrive: who "
              "is out there, how long ago each one was\nheard, how many times, where it said it was, and "
              "what it last "
              "said.\n\ntrack runs the decoder itself: it starts one for the protocol (the same job\n'corv "
              "decode' would, "
              "ended when track exits) unless one is already running for\nit, in which case it renders that "
              "one rather "
              "than starting a second on the\nradio. --attach never starts a decoder; it only folds what is "
              "already "
              "being\ndecoded, and shows an empty table until something is.\n\nThe fold is corv's own, over "
              "the records "
              "the daemon streams -- the entity table\nis never daemon state, so a second 'corv track' sees "
              "the same "
              "picture from the\nsame records. A station silent for longer than the decoder's own timeout\n"
              "('entity_silence_s' in 'corv decoders --json') drops off the table, because a\nrow that never "
              "ages says a "
              "transmitter is still there when it left hours ago.\n--since seeds the table from the records "
              "kept jobs "
              "have already written.\n\nOn a terminal the table is redrawn in place; piped, one table is "
              "printed per\n"
              "tick. --json prints one {\"entities\": [...]} object per tick as NDJSON -- a\nclient-side "
              "shape with no "
              "proto message, documented in docs/reference/cli.md.";
    c->Example =
        "  corv track aprs               # start decoding and show who is out there\n  corv track aircraft  "
        "         # (once an ADS-B decoder is installed)\n  corv track aprs --since 1h    # seed from what "
        "was kept, then follow\n  corv track aprs --attach      # only fold a decoder someone already "
        "started\n  corv track aprs --json --count 1 | jq '.entities | length'";
    c->Args = ExactArgs(1);
    c->ValidArgs = completeDecoderArgument(app);
    // The flags write through pointers into this object after the function has returned, so the
    // Run closure shares its ownership and keeps it alive as long as the command.
    auto f = std::make_shared<TrackFlags>();
    TrackOptions& o = f->options;
    c->AddFlag(textFlag("since", &f->since, "seed the table from kept records this recent, e.g. 1h, 2d"));
    c->AddFlag(withDefault(
        numberFlag<double>("rate", &o.rate, "float", "redraws a second, e.g. 4 (at most 20)"), "2"));
    c->AddFlag(numberFlag<int64_t>("count", &o.count, "int",
                                   "stop after this many redraws, e.g. 1 (default: until Ctrl-C)"));
    c->AddFlag(
        boolFlag("attach", &o.attach, "do not start a decoder; only fold one that is already running"));
    c->AddFlag(
        textFlag("device", &o.device,
                 "which radio: an id (dev_...), id prefix or row number from 'corv devices' (default: the "
                 "first real radio)"));
    c->AddFlag(
        boolFlag("take-over", &o.takeOver,
                 "start the decoder even when somebody is using the radio; it is theirs again afterwards"));
    // Works on a copy of the options, so the resolved values of one run do not leak back into the
    // flag storage.
    c->Run = [&app, f](const Context& ctx, Command& cmd, const std::vector<std::string>& args) -> MaybeError {
        TrackOptions opts = f->options;
        opts.protocol = args[0];
        opts.rate = cmd.FlagChanged("rate") ? f->options.rate : 2;
        opts.count = cmd.FlagChanged("count") ? f->options.count : 0;
        if (!f->since.empty()) {
            auto age = parseAge(f->since);
            if (!age) {
                return Error::exit(kExitUsage, "--since " + age.error().message());
            }
            opts.since = *age;
        }
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        if (!(opts.rate > 0 && opts.rate <= 20)) {
            return Error::exit(kExitUsage, "--rate must be above 0 and at most 20 redraws a second");
        }
        return runTrack(ctx, app, opts);
    };
    return c;
}

} // namespace corvane::tools::cli
