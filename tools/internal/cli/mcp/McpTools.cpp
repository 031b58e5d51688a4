/*
 * Connects the tool families to the protocol server and holds the helpers they share.
 * registerTools calls each family's registration; addTool wraps a family's run function in a
 * handler bound to the McpServer, and the argument readers turn loosely typed JSON into plain
 * values with defaults instead of errors. Three resource templates are registered as well, each
 * with a reader that asks the daemon. callSession, toolTuneOptions and claimToolRadio are steps
 * for tools that work on a radio: open a session, work out the options, then check that the radio
 * may be moved.
 */
#include "internal/cli/mcp/McpTools.hpp"

#include "internal/cli/mcp/McpRefusals.hpp"
#include "internal/cli/mcp/McpResults.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "internal/cli/tune/TuneCommand.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/RecordingReaders.hpp"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>

namespace corvane::tools::cli {

namespace {

using mcp::Json;
using mcp::ResourceText;

// A daemon code that means "nothing there" for a resource read.
bool notFound(const Error& err, const char* code) {
    return Code(err) == code;
}

// The identifier after the prefix; empty when the URI has another form or names nothing.
std::string idAfter(const std::string& uri, const std::string& prefix) {
    if (uri.size() <= prefix.size() || uri.compare(0, prefix.size(), prefix) != 0) {
        return "";
    }
    return uri.substr(prefix.size());
}

// The readers here share one convention: text on success, failure on an error worth telling, and
// neither when the resource does not exist.
ResourceText readScan(McpServer& server, const Context& ctx, const std::string& uri) {
    ResourceText out;
    const std::string scanID = idAfter(uri, "corv://scans/");
    if (scanID.empty()) {
        return out;
    }
    v1::ScanRef ref;
    ref.set_scan_id(scanID);
    Client& client = server.client();
    auto scan = client.call<v1::Scan>(ctx, [&](grpc::ClientContext* cc, v1::Scan* resp) {
        return client.JobsStub().GetScan(cc, ref, resp);
    });
    if (!scan.ok()) {
        // An unknown scan is not a failure, so out is returned blank; other errors are put into
        // words for the client.
        if (!notFound(scan.error(), "SCAN_NOT_FOUND")) {
            out.failure = personFacing(server.app().notRunning(scan.error()));
        }
        return out;
    }
    auto json = protoJSON(*scan);
    if (!json.ok()) {
        out.failure = json.error().message();
        return out;
    }
    out.text = *json;
    return out;
}

// Asks the daemon where the recording is stored and then reads its manifest directly from disk, so
// the path has to be readable from this process. A URI that does not parse, an unknown job and a
// manifest that cannot be opened all come back as "nothing there".
ResourceText readRecording(McpServer& server, const Context& ctx, const std::string& uri) {
    ResourceText out;
    auto parsed = ParseRecordingURI(uri);
    if (!parsed) {
        return out;
    }
    // The lookup URI is rebuilt from the job id alone, so it names the recording as a whole.
    auto dir = server.client().ResolveLocalPath(ctx, "corv://recordings/" + parsed->JobID);
    if (!dir.ok()) {
        if (!notFound(dir.error(), "JOB_NOT_FOUND")) {
            out.failure = personFacing(dir.error());
        }
        return out;
    }
    std::ifstream in(*dir + "/recording.json", std::ios::binary);
    if (!in) {
        return out;
    }
    std::ostringstream text;
    text << in.rdbuf();
    out.text = text.str();
    return out;
}

// Queries the records of one job and returns the page as JSON. The query has only the job id set,
// so paging is left to the daemon's defaults.
ResourceText readRecords(McpServer& server, const Context& ctx, const std::string& uri) {
    ResourceText out;
    const std::string jobID = idAfter(uri, "corv://records/");
    if (jobID.empty()) {
        return out;
    }
    v1::RecordQuery query;
    query.set_job_id(jobID);
    auto page = server.client().QueryRecords(ctx, query);
    if (!page.ok()) {
        out.failure = personFacing(server.app().notRunning(page.error()));
        return out;
    }
    // An empty page is ambiguous: a kept decode job may not have written anything yet, or the id
    // may belong to no such job. The job list settles it, so a kept job yields an empty page and
    // any other id yields "nothing there".
    if (page->records_size() == 0) {
        auto jobs = server.client().ListJobs(ctx);
        if (!jobs.ok()) {
            out.failure = personFacing(jobs.error());
            return out;
        }
        bool kept = false;
        for (const v1::Job& j : *jobs) {
            // Both tests on the job matter: a job of another kind, or a decode job without keep,
            // does not count even when the id matches.
            kept = kept || (j.job_id() == jobID && j.has_decode() && j.decode().keep());
        }
        if (!kept) {
            return out;
        }
    }
    auto json = protoJSON(*page);
    if (!json.ok()) {
        out.failure = json.error().message();
        return out;
    }
    out.text = *json;
    return out;
}

// The readers capture a raw pointer to the McpServer, which owns the protocol server they are
// registered with, so they must not be called after it is gone. Each template's fixed part has to
// agree with the prefix its reader expects.
void registerResources(McpServer& server) {
    McpServer* s = &server;
    mcp::ResourceTemplate recordings;
    recordings.uriTemplate = "corv://recordings/{job_id}";
    recordings.name = "recordings";
    recordings.title = "A recording";
    recordings.description =
        "The manifest of a recording: radio and gain, parts with their span on the capture's "
        "timeline, the gaps and why, how it ended.";
    recordings.read = [s](const Context& ctx, const std::string& uri) { return readRecording(*s, ctx, uri); };
    server.protocol().addResourceTemplate(std::move(recordings));

    mcp::ResourceTemplate records;
    records.uriTemplate = "corv://records/{job_id}";
    records.name = "records";
    records.title = "A kept decode job's records";
    records.description = "The records a kept decode job wrote, newest first, as a RecordPage.";
    records.read = [s](const Context& ctx, const std::string& uri) { return readRecords(*s, ctx, uri); };
    server.protocol().addResourceTemplate(std::move(records));

    mcp::ResourceTemplate scans;
    scans.uriTemplate = "corv://scans/{scan_id}";
    scans.name = "scans";
    scans.title = "A finished sweep";
    scans.description =
        "The whole Scan a sweep produced (proto3 JSON), every detection included: what the scan tool returns "
        "before min_snr trims it, and what a job's resultUris names. Kept while the daemon remembers the job "
        "(its last sixteen finished), not across a restart.";
    scans.read = [s](const Context& ctx, const std::string& uri) { return readScan(*s, ctx, uri); };
    server.protocol().addResourceTemplate(std::move(scans));
}

} // namespace

// Built once and returned by reference, so the text stays valid for the life of the process. It
// names tools and arguments such as take_over, keep and dry_run, so renaming one or changing what
// it does means editing this text too.
const std::string& mcpInstructions() {
    static const std::string text =
        "Corvane is a software-defined radio whose one daemon owns the radio; these tools drive it the way "
        "the "
        "corv command does. Every tool's result is two text blocks: first what the verb would have said (the "
        "decisions a tune made, the scan table, the squelch that never opened), then the proto3 JSON mapping "
        "of "
        "the corvane.v1 messages, the shapes 'corv <verb> --json' prints. Read the sentences; parse the "
        "JSON. A "
        "bare frequency number is MHz (146.52), a unit makes it exact (1010k, 146520000), and presets such "
        "as "
        "noaa and calling are accepted where a frequency is.\n"
        "\n"
        "A daemon restart shows in get_state (the daemon information's pid and start time change and the "
        "event "
        "sequence starts over) and daemon_logs says why; a job started before a restart is gone with it, "
        "except "
        "a decode job started with keep, which comes back as the same job.\n"
        "\n"
        "Only one thing can use the radio at a time: tune, set (a freq that moves the radio), stop (another "
        "client's channel), scan, snapshot, start_decode_job, watch and record refuse to disturb somebody "
        "else's "
        "listening and say who; take_over: true insists.\n"
        "\n"
        "help returns the help topics, list_bands and list_presets the names a frequency argument accepts. "
        "The "
        "bookmark tools work on the user's own file, shared with the desktop app. Ask the user before a call "
        "that "
        "writes something they did not spell out: a watch with keep or a webhook notifier (a webhook, or a "
        "desktop notification on the computer the daemon runs on), several bookmarks at once (import_chirp "
        "has "
        "dry_run to show them first), and a remove_bookmark. watch has no shell notifier; that is for a "
        "person "
        "to set up. A channel that tune makes, or a decode job started without keep, ends when this server "
        "exits; a recording does not: it is written to disk and stays.\n"
        "\n"
        "The detector does not overclaim: a detection is a carrier that stood above the measured noise floor "
        "with the looks that saw it, and nothing names a protocol or a station unless a decoder decoded it. "
        "Audio and samples never cross this connection: record writes files on the daemon's machine and "
        "get_recording hands back their paths for another tool to open. Not available yet: snapshot "
        "resources in "
        "the corv:// store, transcripts of watched audio, signal identification and external identity "
        "lookups.";
    return text;
}

// The handler keeps its own copy of run and a pointer to the server, since both parameters are
// gone by the time a call arrives. The server therefore has to outlive its registered tools.
void addTool(McpServer& server, std::string name, mcp::Hints hints, std::string description,
             mcp::Fields fields, ToolRun run, std::function<double(const mcp::Json&)> bound) {
    mcp::Tool t;
    t.name = std::move(name);
    t.hints = hints;
    t.description = std::move(description);
    t.fields = std::move(fields);
    McpServer* s = &server;
    t.handler = [s, run = std::move(run)](const Context& ctx, const Json& args) {
        return run(*s, ctx, args);
    };
    t.bound = std::move(bound);
    server.protocol().addTool(std::move(t));
}

// tail is joined on directly, so it has to bring its own leading space or punctuation.
std::string gainHelp(const std::string& tail) {
    return "receiver gain: auto, dB such as 30 for the first stage, or stages such as LNA=0,VGA=20 (corv "
           "help "
           "gain); auto only where get_state lists a gain element with supportsAuto (an RTL-SDR's TUNER); a "
           "HackRF takes LNA=24,VGA=24,AMP=0|11" +
           tail;
}

// Opens a session on the call's private App, so its output lands in the call's buffers. The caller
// must keep the ToolApp alive at least as long as it reads those buffers.
Result<VerbSession> callSession(const Context& ctx, ToolApp& t) {
    auto vs = openSession(ctx, t.app);
    if (!vs.ok()) {
        return vs.error();
    }
    // Sentences go to the error buffer, from which a tool adds them to its result, as runSnapshot
    // does with t->err.
    vs->proseToStderr = true;
    vs->takeOverHint = kRetuneHint;
    return vs;
}

// Only copies text. A missing argument becomes an empty string, and judging the values is left to
// flags.parse in toolTuneOptions.
TuneFlags toolTuneFlags(const Json& args) {
    TuneFlags flags;
    flags.mode = textArg(args, "mode");
    flags.bw = textArg(args, "bandwidth");
    flags.squelch = textArg(args, "squelch");
    flags.gain = textArg(args, "gain");
    flags.device = textArg(args, "device");
    return flags;
}

// First turns the place into a frequency, which may bring a mode, a reason and a width with it,
// then hands these to parse together with the caller's flags. A place that cannot be resolved is
// reported before any flag is looked at.
Result<TuneOptions> toolTuneOptions(const std::string& where, const TuneFlags& flags) {
    auto target = resolveTuneTarget(where, "");
    if (!target.ok()) {
        return target.error();
    }
    return flags.parse(where, target->hz, target->mode, target->reason, target->width);
}

// Returns nullopt when the tool may go on, otherwise the finished result to hand back. The
// decision uses the state the session already holds. vs.device is set before the refusal check, so
// it names the chosen radio even when the answer is a refusal.
std::optional<mcp::ToolResult> claimToolRadio(VerbSession& vs, const TuneOptions& opts, bool takeOver) {
    auto dev = pickDevice(vs.Session.State, opts.device);
    if (!dev.ok()) {
        return toolError(dev.error());
    }
    vs.device = *dev;
    if (auto refusal = refuseRetune(vs.Session.State, dev->device_id(), opts.freq, opts.bw, takeOver)) {
        return toolFailure(*refusal);
    }
    return std::nullopt;
}

// Integers are accepted as well as fractions. A number sent as a string, such as "5", gives the
// fallback.
double numberArg(const Json& args, const char* key, double fallback) {
    auto it = args.find(key);
    return it != args.end() && it->is_number() ? it->get<double>() : fallback;
}

// Reads a whole number and clamps what does not fit into int64_t. 1e30 gives the largest value,
// 2.9 gives 2 and -2.9 gives -2; a missing key, a string or NaN gives 0, so callers cannot tell
// these from a real 0.
int64_t countArg(const Json& args, const char* key) {
    constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
    constexpr int64_t kLeast = std::numeric_limits<int64_t>::min();
    auto it = args.find(key);
    if (it == args.end()) {
        return 0;
    }
    // Has to come before the integer test, which is also true for unsigned values; there a number
    // above the int64_t maximum would wrap to a negative one.
    if (it->is_number_unsigned()) {
        const uint64_t u = it->get<uint64_t>();
        return u > static_cast<uint64_t>(kMost) ? kMost : static_cast<int64_t>(u);
    }
    if (it->is_number_integer()) {
        return it->get<int64_t>();
    }
    if (it->is_number_float()) {
        // 2^63 is exact as a double; anything at or past it would not convert.
        const double d = it->get<double>();
        // NaN fails both range comparisons below and would reach the cast, whose result is then
        // undefined.
        if (std::isnan(d)) {
            return 0;
        }
        if (d >= 9223372036854775808.0) {
            return kMost;
        }
        // -2^63 is itself the smallest int64_t, so the limit is returned exactly and anything
        // lower is clamped to it.
        if (d <= -9223372036854775808.0) {
            return kLeast;
        }
        return static_cast<int64_t>(d);
    }
    return 0;
}

// Absent, of another type and empty all look the same to the caller, which is why tools test for
// an empty string to see whether an argument was given.
std::string textArg(const Json& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts. The string "true" or the number 1 reads as false, so a flag such as
// take_over has to be sent as a real boolean.
bool flagArg(const Json& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

std::vector<std::string> wordsArg(const Json& args, const char* key) {
    std::vector<std::string> out;
    auto it = args.find(key);
    if (it != args.end() && it->is_array()) {
        for (const Json& w : *it) {
            // Entries that are not strings are dropped without an error, so the result can be
            // shorter than the array. A lone string in place of an array gives an empty list.
            if (w.is_string()) {
                out.push_back(w.get<std::string>());
            }
        }
    }
    return out;
}

// The output buffer comes first and the error buffer after it, so the order in which lines were
// written across the two is lost.
std::string callText(const ToolApp& t) {
    return t.out.str() + t.err.str();
}

// Called once from McpServer::create, before the presence thread starts. A new tool family has to
// be added here, or its tools are not offered to clients.
void registerTools(McpServer& server) {
    registerControlTools(server);
    registerScanTool(server);
    registerReferenceTools(server);
    registerBookmarkTools(server);
    registerWatchTool(server);
    registerDeviceTools(server);
    registerRecordingTools(server);
    registerListenTools(server);
    registerSnapshotTool(server);
    registerJobTools(server);
    registerRecordTools(server);
    registerEntityTool(server);
    registerResources(server);
}

} // namespace corvane::tools::cli
