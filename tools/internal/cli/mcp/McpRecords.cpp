/*
 * Answers a search of stored decode records and explains an empty answer. The handler turns the
 * JSON arguments into a RecordQuery, refuses bad or half-given location filters before asking the
 * daemon, and returns the page together with a printed table. When the page has no records, the
 * same query goes to emptyPageReason, which lists the daemon's jobs and works out which cause
 * fits: filters, a job started without keep, an unlisted job, or no decode job at all. The
 * registration at the end ties the handler to its argument names and help text.
 */
#include "internal/cli/mcp/McpJobs.hpp"
#include "internal/cli/mcp/McpResults.hpp"
#include "internal/cli/mcp/McpTools.hpp"
#include "internal/cli/shell/Places.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/records/RecordTable.hpp"
#include "internal/cli/shell/tuning/JobWords.hpp"
#include "pkg/corvane/Client.hpp"

#include <chrono>

namespace corvane::tools::cli {

namespace {

using mcp::FieldKind;
using mcp::Json;
using mcp::ToolResult;

// Starts with a space because both users append it straight after the full stop of their own
// sentence.
constexpr const char* kQuietTail = " The band may be quiet, or the decoder may hear nothing: listen_summary "
                                   "on the job's channel says whether "
                                   "audio is flowing, and get_job whether the decoder is still up.";

std::string joined(const std::vector<std::string>& ids) {
    std::string out;
    for (const std::string& id : ids) {
        out += (out.empty() ? "" : ", ") + id;
    }
    return out;
}

// Local argument checks return through toolFailure with their own wording, while a failed daemon
// call goes through notRunning and toolError. Omitted text arguments are set as they come back
// from textArg, and emptyPageReason later reads an empty string as a filter that was not given.
ToolResult runQueryRecords(McpServer& server, const Context& ctx, const Json& args) {
    v1::RecordQuery q;
    q.set_protocol(textArg(args, "protocol"));
    q.set_job_id(textArg(args, "job_id"));
    q.set_device_id(textArg(args, "device_id"));
    q.set_kind(textArg(args, "kind"));
    q.set_in_effect(flagArg(args, "in_effect"));
    // An omitted limit is sent as 0, which the help text below describes as the daemon's own
    // default.
    q.set_limit(static_cast<uint32_t>(args.value("limit", int64_t{0})));
    // The age in seconds becomes an absolute wall-clock time in nanoseconds: since_s 60 gives now
    // minus 60,000,000,000. Zero or a negative age leaves since_ns unset, so no time filter
    // applies and emptyPageReason does not count one.
    if (const double since = numberArg(args, "since_s", 0); since > 0) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        q.set_since_ns(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() -
                       static_cast<int64_t>(since * 1e9));
    }
    if (const std::string near = textArg(args, "near"); !near.empty()) {
        auto p = parseLatLon(near);
        if (!p.ok()) {
            return toolFailure("near " + p.error().message());
        }
        *q.mutable_near() = *p;
    }
    if (const std::string radius = textArg(args, "radius"); !radius.empty()) {
        auto m = parseDistance(radius);
        if (!m.ok()) {
            return toolFailure("radius " + m.error().message());
        }
        q.set_radius_m(*m);
    }
    // The pair is checked only after both have parsed, so a malformed value is reported as such
    // and not as a missing partner. The point is tested by presence, so 0,0 is a valid place,
    // whereas a radius of zero counts as not given: near with a zero radius is refused here.
    if (q.has_near() && q.radius_m() == 0) {
        return toolFailure("near needs radius: a point without a distance says nothing about which records "
                           "to keep (try radius: "
                           "10km)");
    }
    if (q.radius_m() > 0 && !q.has_near()) {
        return toolFailure(
            "radius needs near: a distance without a point has nothing to measure from (try near: "
            "37.76,-122.42)");
    }
    auto page = server.client().QueryRecords(ctx, q);
    if (!page.ok()) {
        return toolError(server.app().notRunning(page.error()));
    }
    // The table is printed into an app made for this call, and callText picks the text up
    // afterwards, so the printing has to come first.
    auto t = server.toolApp();
    printRecordTable(t->app, &*page, std::chrono::system_clock::now());
    std::string prose = callText(*t);
    // The second daemon call is made only for an empty page. It gets the query exactly as sent, so
    // the reason matches the filters that were applied.
    if (page->records_size() == 0) {
        prose += emptyPageReason(ctx, server.client(), q) + "\n";
    }
    return protoResult(*page, prose);
}

} // namespace

// Picks the most specific reason it can support. A job id in the query is settled first and always
// returns from that branch; otherwise the jobs for the protocol are sorted by whether they keep
// records. If the jobs cannot be listed, the text only says that nothing matched, since the cause
// is then unknown and the search itself did succeed.
std::string emptyPageReason(const Context& ctx, Client& client, const v1::RecordQuery& q) {
    auto jobs = client.ListJobs(ctx);
    if (!jobs.ok()) {
        return "no records matched.";
    }
    // Protocol and job id are left out on purpose, because the sentences below already name them.
    // A query with job_id and kind set therefore reads "has written none, or the filters excluded
    // them", while one with job_id alone ends at "none".
    const bool narrowed = !q.device_id().empty() || !q.kind().empty() || q.since_ns() != 0 || q.has_near() ||
                          q.in_effect() || q.fields_size() > 0;
    const std::string narrowing = narrowed ? ", or the filters excluded them" : "";
    if (!q.job_id().empty()) {
        for (const v1::Job& j : *jobs) {
            if (j.job_id() != q.job_id()) {
                continue;
            }
            // Only a kept decode job could have stored records, so only here are the filters or a
            // quiet band plausible causes. Every other listed job with this id gets the answer
            // about keep.
            if (j.has_decode() && j.decode().keep()) {
                return strf("no records: the kept job %s (%s) has written none%s.%s", j.job_id().c_str(),
                            jobStateWord(j).c_str(), narrowing.c_str(), kQuietTail);
            }
            return strf(
                "no records: job %s was started without keep, so its records were on the live stream only "
                "and nothing reached the store. list_entities folds a running job's records; "
                "start_decode_job with keep: true stores them.",
                j.job_id().c_str());
        }
        // Reached when the loop found no job with this id. The job may have existed and been
        // forgotten, so the text speaks of what the daemon lists and not of what ever ran.
        return strf(
            "no records: the daemon lists no job %s (it keeps the last sixteen finished jobs and forgets "
            "them on restart), and the store holds nothing under that id.",
            q.job_id().c_str());
    }
    // Both lists are filled before either is judged, because one kept job outweighs many unkept
    // ones: with one kept and two unkept aprs jobs, the answer names only the kept one.
    std::vector<std::string> kept, unkept;
    for (const v1::Job& j : *jobs) {
        // Jobs that do not decode can never explain missing records and are skipped. An empty
        // protocol matches every decoder; otherwise the decoder name must be equal to it exactly.
        if (!j.has_decode() || (!q.protocol().empty() && j.decode().decoder() != q.protocol())) {
            continue;
        }
        (j.decode().keep() ? kept : unkept).push_back(j.job_id());
    }
    const std::string what = q.protocol().empty() ? "any decoder" : q.protocol();
    if (!kept.empty()) {
        return strf("no records: the kept %s for %s (%s) %s written none%s.%s",
                    kept.size() == 1 ? "job" : "jobs", what.c_str(), joined(kept).c_str(),
                    kept.size() == 1 ? "has" : "have", narrowing.c_str(), kQuietTail);
    }
    if (!unkept.empty()) {
        return strf(
            "no records: the %s for %s (%s) %s started without keep, so records stay on the live stream "
            "and never reach the store. list_entities folds a running job's records; start_decode_job "
            "with keep: true stores them.",
            unkept.size() == 1 ? "decode job" : "decode jobs", what.c_str(), joined(unkept).c_str(),
            unkept.size() == 1 ? "was" : "were");
    }
    // Both lists are empty here, so no listed job decodes this protocol. The text mentions the
    // limited job list because an older job may have dropped off it.
    return strf(
        "no records: no kept decode job for %s has run, so the store has nothing to search (the daemon "
        "lists the last sixteen finished jobs; a restart forgets them). start_decode_job with keep: true "
        "stores what it hears.",
        what.c_str());
}

// The field names must stay the same as the keys runQueryRecords reads, since the two are linked
// only by these strings. The help texts also state rules the handler enforces, such as near
// needing radius.
void registerRecordTools(McpServer& server) {
    addTool(
        server, "query_records", mcp::Hints::Read,
        "Search the records kept decode jobs have written, newest first: who transmitted, what kind of "
        "record, "
        "what it said, with the anchors that date them (Decoders.QueryRecords; corv records). A record's "
        "deviceId is the transmitter as the protocol spells it: an APRS callsign with its SSID, an AIS MMSI. "
        "Only jobs started with keep write to the store. Returns a RecordPage; the text renders one line per "
        "record.",
        {
            {"protocol", FieldKind::Text, "only this protocol, e.g. aprs (list_decoders names them)"},
            {"job_id", FieldKind::Text, "only this kept job's records"},
            {"device_id", FieldKind::Text,
             "only this transmitter, e.g. N0CALL-9 (the id the protocol gives it, not a radio)"},
            {"kind", FieldKind::Text, "only this kind of record, e.g. position, weather, status"},
            {"since_s", FieldKind::Number, "only records newer than this many seconds ago"},
            {"near", FieldKind::Text,
             "only records from around here: LAT,LON such as 37.76,-122.42 (needs radius)"},
            {"radius", FieldKind::Text, "how far around near to look, with its unit: 10km, 500m, 5nm, 3mi"},
            {"in_effect", FieldKind::Flag,
             "only records whose validity window covers now (alerts, warnings)"},
            {"limit", FieldKind::Uint32,
             "at most this many records (default: the daemon's 1000; the page says if it was cut)"},
        },
        runQueryRecords);
}

} // namespace corvane::tools::cli
