/*
 * Answers the MCP tools that list decoders and jobs and that start, read or cancel one job. A
 * handler asks the daemon through the server's client, turns a failure into a tool error, and
 * otherwise returns the protobuf reply together with prose for a reader. Reading and cancelling go
 * through resolveToolJob, which turns what the caller typed into a listed job before its id is
 * used. Starting a decode settles decoder, radio and takeover first and sends one request at the
 * end. decodeToolFailure rewords the daemon's refusals in terms of tool arguments, and the watch
 * tool uses it too.
 */
#include "internal/cli/inspect/DecodersCommand.hpp"
#include "internal/cli/inspect/JobsCommand.hpp"
#include "internal/cli/mcp/McpJobs.hpp"
#include "internal/cli/mcp/McpResults.hpp"
#include "internal/cli/mcp/McpTools.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/JobWords.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "internal/cli/shell/tuning/WordingTerminal.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/Selectors.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Frequency.hpp"

#include <chrono>

namespace corvane::tools::cli {

namespace {

using mcp::FieldKind;
using mcp::Json;
using mcp::ToolResult;

ToolResult runListDecoders(McpServer& server, const Context& ctx, const Json&) {
    auto list = server.client().ListDecoders(ctx);
    if (!list.ok()) {
        return toolError(server.app().notRunning(list.error()));
    }
    // The table is printed from a cleaned copy, while the JSON part is built from the untouched
    // reply. Cleaning the reply itself would change the data the caller parses.
    v1::ListDecodersResponse shown = *list;
    makeTerminalSafe(shown);
    auto t = server.toolApp();
    if (MaybeError e = printDecoderTable(t->app, shown)) {
        return toolError(*e);
    }
    return protoResult(*list, t->out.str());
}

ToolResult runListJobs(McpServer& server, const Context& ctx, const Json&) {
    auto jobs = server.client().ListJobs(ctx);
    if (!jobs.ok()) {
        return toolError(server.app().notRunning(jobs.error()));
    }
    auto t = server.toolApp();
    if (MaybeError e = printJobTable(t->app, *jobs, true, std::chrono::system_clock::now())) {
        return toolError(*e);
    }
    // The client hands back bare jobs, so they are wrapped again in the response message that the
    // tool description promises.
    v1::ListJobsResponse response;
    for (const v1::Job& j : *jobs) {
        *response.add_jobs() = j;
    }
    return protoResult(response, t->out.str());
}

// Shared body of get_job and cancel_job. The selector is resolved against a listing first, so the
// daemon is sent a full job id and not a prefix or row number. The reply shows the daemon's answer
// to this second call, not the listed copy, which for a cancel would still show the earlier state.
ToolResult runJobCall(McpServer& server, const Context& ctx, const Json& args, bool cancel) {
    auto job = resolveToolJob(ctx, server.client(), server.app(), textArg(args, "job"));
    if (!job.ok()) {
        return toolError(job.error());
    }
    auto answered =
        cancel ? server.client().CancelJob(ctx, job->job_id()) : server.client().GetJob(ctx, job->job_id());
    if (!answered.ok()) {
        return toolError(answered.error());
    }
    return protoResult(*answered, jobLine(*answered));
}

// The frequency is parsed before the first daemon call, so a malformed one fails without a round
// trip. The state must be fetched before the device and grace steps, since both read that
// snapshot, and StartDecode comes last because it sends the finished config.
ToolResult runStartDecodeJob(McpServer& server, const Context& ctx, const Json& args) {
    v1::DecodeConfig config;
    const std::string asked = textArg(args, "decoder");
    config.set_decoder(asked);
    config.set_take_over(flagArg(args, "take_over"));
    config.set_keep(flagArg(args, "keep"));
    if (const std::string f = textArg(args, "frequency"); !f.empty()) {
        auto hz = units::ParseFrequency(f);
        if (!hz.ok()) {
            return toolFailure("frequency " + hz.error().message());
        }
        config.set_frequency_hz(*hz);
    }
    Client& client = server.client();
    // Swaps an alias for the decoder's own name. A failed or unmatched lookup is not an error
    // here: the name goes out as typed, and a refusal from StartDecode is then worded by
    // decodeToolFailure.
    if (auto resolved = client.ResolveDecoder(ctx, asked); resolved.ok() && resolved->matched) {
        config.set_decoder(resolved->name);
    }
    auto state = client.State(ctx);
    if (!state.ok()) {
        return toolError(server.app().notRunning(state.error()));
    }
    if (const std::string device = textArg(args, "device"); !device.empty()) {
        auto dev = pickDevice(*state, device);
        if (!dev.ok()) {
            return toolError(dev.error());
        }
        config.set_device_id(dev->device_id());
    }
    // Remembers that takeover was switched on here and not by the caller, so that the reply can
    // say so. With take_over already true, ownGrace is not consulted and no note is added.
    bool grace = false;
    if (!config.take_over() && server.ownGrace(*state, config.device_id())) {
        config.set_take_over(true);
        grace = true;
    }
    auto job = client.StartDecode(ctx, config);
    if (!job.ok()) {
        return toolError(decodeToolFailure(config.decoder(), job.error()));
    }
    std::string prose = strf("%s: job %s", job->status_detail().c_str(), job->job_id().c_str());
    if (config.keep()) {
        prose +=
            strf(", kept: it runs on after this server exits and its records are corv://records/%s, which "
                 "query_records reads.",
                 job->job_id().c_str());
    } else {
        prose +=
            ", running until this server exits; list_entities folds its records, and keep: true would store "
            "them for query_records.";
    }
    prose += "\ncancel_job stops it.";
    if (grace) {
        prose += std::string("\n") + kGraceNote;
    }
    return protoResult(*job, prose + "\n");
}

} // namespace

// The listing is fetched anew on each call, so a row number counts in this listing and not in one
// the caller saw earlier.
Result<v1::Job> resolveToolJob(const Context& ctx, Client& client, const App& app,
                               const std::string& selector) {
    auto jobs = client.ListJobs(ctx);
    if (!jobs.ok()) {
        return app.notRunning(jobs.error());
    }
    auto job = ResolveJob(*jobs, selector);
    if (!job.ok()) {
        // With no jobs at all, pointing to list_jobs would lead nowhere, so the message names the
        // tools that start one.
        if (jobs->empty()) {
            return Error::text("the daemon has no jobs; scan or start_decode_job starts one");
        }
        return Error::text(job.error().message() + "; list_jobs names them");
    }
    return job;
}

// Builds one line ending in a newline and skips empty parts along with their separators: id, kind
// and state alone give "ID KIND STATE", while a range R and a detail D give "ID KIND STATE R: D".
std::string jobLine(const v1::Job& job) {
    std::string line = job.job_id() + " " + jobKind(job) + " " + jobStateWord(job);
    if (const std::string range = jobRange(job); !range.empty()) {
        line += " " + range;
    }
    if (!job.status_detail().empty()) {
        line += ": " + job.status_detail();
    }
    return line + "\n";
}

// Empty when the error holds no DaemonError, and also when the daemon sent an empty message.
// Callers treat both alike and supply their own wording.
std::string refusalMessage(const Error& err) {
    const DaemonError* d = err.find<DaemonError>();
    return d != nullptr ? d->message : std::string();
}

// Picks the advice by error code, not by message text. A DEVICE_BUSY without a message becomes
// "the radio is busy. take_over: true decodes anyway, ...". Codes not handled here return the
// error unchanged.
Error decodeToolFailure(const std::string& decoder, const Error& err) {
    const std::string code = Code(err);
    const std::string message = refusalMessage(err);
    if (code == "DEVICE_BUSY") {
        return Error::text((message.empty() ? std::string("the radio is busy") : message) +
                           ". take_over: true decodes anyway, and hands the radio back afterwards");
    }
    if (code == "DECODER_FAILED") {
        return Error::text((message.empty() ? std::string("the decoder would not start") : message) +
                           ". 'corv daemon logs' carries what the plugin wrote");
    }
    if (code == "DECODER_NOT_FOUND") {
        return Error::text("there is no decoder called " + Quote(decoder) +
                           "; list_decoders lists the ones installed");
    }
    return err;
}

// The handlers look arguments up by the names given here, so renaming a field means changing its
// textArg or flagArg call as well. The reply texts also mention tools and arguments by name.
void registerJobTools(McpServer& server) {
    addTool(
        server, "list_decoders", mcp::Hints::Read,
        "The decoder plugins the daemon has installed: name, aliases, what each tunes (recipe) and what it "
        "produces (Decoders.ListDecoders; corv decoders). Returns a ListDecodersResponse.",
        {}, runListDecoders);
    addTool(
        server, "start_decode_job", mcp::Hints::Change,
        "Start a decoder on its recipe's frequency (Jobs.StartJob(DecodeConfig); corv decode). The daemon "
        "finds or makes the capture and refuses a radio somebody is using unless take_over is true. Without "
        "keep the job ends when this server exits and its records reach list_entities only; with keep it "
        "runs on and its records are stored for query_records. Returns a Job.",
        {
            {"decoder", FieldKind::Text, "a decoder name or alias from list_decoders, e.g. aprs", false},
            {"frequency", FieldKind::Text,
             "decode somewhere other than the recipe's first frequency, e.g. 144.8 (a bare number is MHz)"},
            {"device", FieldKind::Text,
             "which radio: an id, id prefix or row number from list_devices (default: the daemon picks)"},
            {"take_over", FieldKind::Flag,
             "decode even when somebody is using the radio; it is theirs again afterwards (default: false)"},
            {"keep", FieldKind::Flag,
             "keep the job and its records after this server exits; kept records are what query_records "
             "reads (default: false)"},
        },
        runStartDecodeJob);
    addTool(server, "list_jobs", mcp::Hints::Read,
            "The daemon's background work -- sweeps, decode jobs, watches -- with state and progress "
            "(Jobs.ListJobs; corv jobs). Returns a ListJobsResponse.",
            {}, runListJobs);
    // One field list serves both get_job and cancel_job, because runJobCall reads the same "job"
    // argument for either.
    const mcp::Fields job{
        {"job", FieldKind::Text,
         "the job: its id (job_...), an unambiguous id prefix, or its row number in list_jobs", false}};
    // The lambda fixes the cancel flag, since a handler takes just the server, context and
    // arguments. Passing true here would make a read tool stop jobs.
    addTool(
        server, "get_job", mcp::Hints::Read,
        "One job by id, id prefix or row number in list_jobs (Jobs.GetJob; corv jobs). Returns a Job.", job,
        [](McpServer& s, const Context& ctx, const Json& args) { return runJobCall(s, ctx, args, false); });
    addTool(server, "cancel_job", mcp::Hints::Destroy,
            "Stop a job and hand the radio back (Jobs.CancelJob; corv jobs cancel). A job that has already "
            "finished is left as it is. Returns the Job in the state the daemon left it.",
            job, [](McpServer& s, const Context& ctx, const Json& args) {
                return runJobCall(s, ctx, args, true);
            });
}

} // namespace corvane::tools::cli
