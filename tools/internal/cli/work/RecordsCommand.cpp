/*
 * Searches the daemon's record store from the command line and prints the page that comes back, as
 * a table or as JSON. The age, place and distance flags are held as raw text while the command
 * line is parsed, and become typed options only when the command runs. Those options then turn
 * into one protobuf query, in which a relative age becomes an absolute time. Bad flag values end
 * with the usage status before the daemon is dialled.
 */
#include "internal/cli/work/RecordsCommand.hpp"

#include "internal/cli/shell/ClientCloser.hpp"
#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/Places.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/NumberFlag.hpp"
#include "internal/cli/shell/records/Ages.hpp"
#include "internal/cli/shell/records/RecordTable.hpp"
#include "pkg/corvane/Client.hpp"

namespace corvane::tools::cli {

// An empty string leaves its field in out untouched, so the caller must pass options whose since,
// near and radiusM are already cleared. On a refusal, fields parsed before the bad one have
// already been written, so out is not to be used after an error.
MaybeError checkRecordFlags(const std::string& since, const std::string& near, const std::string& radius,
                            RecordsOptions& out) {
    if (!since.empty()) {
        auto age = parseAge(since);
        if (!age) {
            return Error::exit(kExitUsage, "--since " + age.error().message());
        }
        out.since = *age;
    }
    if (!near.empty()) {
        auto p = parseLatLon(near);
        if (!p) {
            return Error::exit(kExitUsage, "--near " + p.error().message());
        }
        out.near = *p;
    }
    if (!radius.empty()) {
        auto d = parseDistance(radius);
        if (!d) {
            return Error::exit(kExitUsage, "--radius " + d.error().message());
        }
        out.radiusM = *d;
    }
    // The pairing rules come after all three values are parsed, so a malformed value is reported
    // ahead of a missing partner. A parsed radius of zero or less counts as no radius here.
    if (out.near && out.radiusM <= 0) {
        return Error::exit(kExitUsage,
                           "--near needs --radius: a point without a distance says nothing about which "
                           "records to keep (try --radius 10km)");
    }
    if (!out.near && out.radiusM > 0) {
        return Error::exit(kExitUsage,
                           "--radius needs --near: a distance without a point has nothing to measure "
                           "from (try --near 37.76,-122.42)");
    }
    return {};
}

// Text filters, radius and limit are copied as they stand, empty or zero included. Only the
// position and the start time are left unset when they were not asked for.
v1::RecordQuery recordQuery(const RecordsOptions& o, WallTime now) {
    v1::RecordQuery q;
    q.set_protocol(o.protocol);
    q.set_job_id(o.jobID);
    q.set_device_id(o.deviceID);
    q.set_kind(o.kind);
    if (o.near) {
        *q.mutable_near() = *o.near;
    }
    q.set_radius_m(o.radiusM);
    q.set_in_effect(o.inEffect);
    q.set_limit(o.limit);
    // The age is counted back from now into nanoseconds since the epoch: one hour at 1,700,000,000
    // s gives 1,699,996,400 s, written as nanoseconds. A zero age leaves the field unset, which
    // keeps "no limit" apart from "newer than this very moment".
    if (o.since > std::chrono::nanoseconds::zero()) {
        const auto nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
        q.set_since_ns((nowNs - o.since).count());
    }
    return q;
}

// A failed dial and a failed query both go through notRunning, so the user gets the same kind of
// answer whichever call met the trouble.
MaybeError runRecords(const Context& ctx, App& app, const RecordsOptions& options) {
    auto client = app.dial(ctx);
    if (!client) {
        return app.notRunning(client.error());
    }
    ClientCloser closer(*client);
    // One clock reading serves both the query and the table. With two readings, the times in the
    // table could be judged against a later moment than the cutoff that selected the rows.
    const WallTime now = std::chrono::system_clock::now();
    auto page = (*client)->QueryRecords(ctx, recordQuery(options, now));
    if (!page) {
        return app.notRunning(page.error());
    }
    if (app.JSON) {
        return app.printJSON(*page);
    }
    printRecordTable(app, &*page, now);
    return {};
}

namespace {

// The three text values sit beside the options because they can only be parsed and checked against
// each other once every flag has been read.
struct RecordFlags {
    RecordsOptions options;
    std::string since, near, radius;
};

} // namespace

CommandPtr newRecordsCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "records";
    c->GroupID = "looking";
    c->Short = "Search the records kept decode jobs have written";
    c->Long =
        "records reads the daemon's store: what the decoders heard while a kept job\nwas running ('corv "
        "decode "
        "<name> --job' starts one). A job without --job keeps\nnothing, so an empty table usually means no "
        "kept job "
        "has run.\n\nRows are newest first. TIME is wall clock derived from the capture's anchor,\nthe way "
        "every "
        "time in corv is; a record whose capture the daemon no longer has\nan anchor for shows no time "
        "rather than "
        "a guessed one. Speech records add\nOVER, the part and over of the recording that holds the words' "
        "audio:\n3/2 is the second over in part 3, which 'corv play' plays.\n\n--since takes a duration: "
        "90s, 30m, "
        "1h, 2d. --near takes a latitude and a\nlongitude ('37.76,-122.42') and --radius a distance with its "
        "unit "
        "(10km, 500m,\n5nm, 3mi); together they ask for records from a place.\n\n--json prints a RecordPage: "
        "the "
        "records and the anchors that date them.";
    c->Example =
        "  corv records                              # everything kept, newest first\n  corv records "
        "--protocol aprs --since 1h   # the last hour of APRS\n  corv records --protocol speech --since 12h "
        "# what a repeater said today\n  corv records --device-id CRVTST-1         # one transmitter\n  "
        "corv records --near 37.76,-122.42 --radius 10km\n  corv records --json | jq -r "
        "'.records[].deviceId'";
    c->Args = NoArgs();
    // The flags write through raw pointers into this object, so it must outlive the parsing. Run
    // captures the shared pointer by value and thereby keeps it alive as long as the command holds
    // Run; app is captured by reference and must outlive the command itself.
    auto f = std::make_shared<RecordFlags>();
    RecordsOptions& o = f->options;
    c->AddFlag(
        textFlag("protocol", &o.protocol, "only this protocol, e.g. aprs ('corv decoders' lists them)"));
    c->AddFlag(textFlag("job-id", &o.jobID, "only this job's records: a job id from 'corv jobs --wide'"));
    c->AddFlag(textFlag("device-id", &o.deviceID,
                        "only this transmitter, e.g. CRVTST-1 (the id the protocol gives it, not a radio)"));
    c->AddFlag(textFlag("kind", &o.kind, "only this kind of record, e.g. position, weather, status"));
    c->AddFlag(textFlag("since", &f->since, "only records newer than this, e.g. 1h, 30m, 2d"));
    c->AddFlag(textFlag("near", &f->near,
                        "only records from around here: LAT,LON, e.g. 37.76,-122.42 (needs --radius)"));
    c->AddFlag(textFlag("radius", &f->radius, "how far around --near to look: 10km, 500m, 5nm, 3mi"));
    c->AddFlag(boolFlag("in-effect", &o.inEffect,
                        "only records whose validity window covers now (alerts, warnings)"));
    c->AddFlag(numberFlag<uint32_t>("limit", &o.limit, "uint32",
                                    "at most this many rows, e.g. 50 (default: the daemon's 1000)"));
    c->Run = [&app, f](const Context& ctx, Command& cmd, const std::vector<std::string>&) -> MaybeError {
        // Works on a copy, so the values bound to the flags stay as parsed and a second run would
        // start from the same point.
        RecordsOptions options = f->options;
        // Zero stands for the daemon's default, so a limit nobody typed is forced back to it;
        // typing --limit 0 ends in the same query.
        if (!cmd.FlagChanged("limit")) {
            options.limit = 0;
        }
        // checkRecordFlags writes only the fields whose text is not empty, so these three are
        // cleared first.
        options.since = std::chrono::nanoseconds::zero();
        options.near.reset();
        options.radiusM = 0;
        if (MaybeError e = checkRecordFlags(f->since, f->near, f->radius, options)) {
            return e;
        }
        return runRecords(ctx, app, options);
    };
    return c;
}

} // namespace corvane::tools::cli
