/*
 * Answers which transmitters a protocol is hearing by folding decode records into a table for a
 * bounded time. The handler settles the protocol name, reuses a running decode job or starts one,
 * optionally seeds the table from kept records, then applies live records until the window closes.
 * The table is then expired and rendered twice, as text and as JSON. Two scope guards undo the
 * subscription and a job started for the call, whichever way the handler returns.
 */
#include "internal/cli/mcp/McpJobs.hpp"
#include "internal/cli/mcp/McpListen.hpp"
#include "internal/cli/mcp/McpResults.hpp"
#include "internal/cli/mcp/McpTools.hpp"
#include "internal/cli/shell/parser/OnExit.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/tuning/MeterLines.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "internal/cli/work/TrackCommand.hpp"
#include "pkg/corvane/Client.hpp"

#include <chrono>

namespace corvane::tools::cli {

namespace {

using mcp::FieldKind;
using mcp::Json;
using mcp::ToolResult;

// Shared by the handler and the time bound given at registration, so the two agree on how long a
// call without duration_s takes.
constexpr double kDefaultEntitySeconds = 5;

ToolResult runListEntities(McpServer& server, const Context& ctx, const Json& args) {
    const double asked = numberArg(args, "duration_s", 0);
    // Refused before the daemon is contacted. The limit itself is allowed: 300 passes, 300.5 does
    // not.
    if (asked > kMaxListenSeconds) {
        return toolFailure(
            strf("duration_s is at most %.0f: a longer watch is a job, not a tool call", kMaxListenSeconds));
    }
    // Zero, a missing value and a negative one all become the default.
    const double seconds = asked > 0 ? asked : kDefaultEntitySeconds;
    const auto window = std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9));
    Client& client = server.client();
    std::string protocol = textArg(args, "protocol");
    // An alias is replaced by the decoder's own name, which the lookups below then use. Failing to
    // resolve is not an error here: the name goes on as given.
    if (auto resolved = client.ResolveDecoder(ctx, protocol); resolved.ok()) {
        protocol = resolved->name;
    }
    const auto silence = trackSilence(ctx, client, protocol);
    // Stays empty when a running job is reused. The cleanup and the summary's wording both depend
    // on this.
    std::string startedID;
    auto running = runningDecodeJob(ctx, client, protocol);
    // device and take_over are read only when a job has to be started; a running job is used as it
    // is.
    if (!running) {
        v1::DecodeConfig config;
        config.set_decoder(protocol);
        config.set_take_over(flagArg(args, "take_over"));
        if (const std::string device = textArg(args, "device"); !device.empty()) {
            auto state = client.State(ctx);
            if (!state.ok()) {
                return toolError(server.app().notRunning(state.error()));
            }
            auto dev = pickDevice(*state, device);
            if (!dev.ok()) {
                return toolError(dev.error());
            }
            config.set_device_id(dev->device_id());
        }
        auto job = client.StartDecode(ctx, config);
        if (!job.ok()) {
            return toolError(decodeToolFailure(protocol, job.error()));
        }
        startedID = job->job_id();
        running = *job;
    }
    // Placed right after the start, so each later return cancels the job, including a failed seed
    // or subscription. A job that was already running is left alone. Cancelling gets its own
    // two-second limit.
    OnExit stopStarted{[&] {
        if (!startedID.empty()) {
            auto [cleanup, cancel] = CleanupContext(ctx, std::chrono::seconds(2));
            (void)client.CancelJob(cleanup, startedID);
            cancel();
        }
    }};
    auto t = server.toolApp();
    records::Table table = records::NewTable();
    // Older records go in before the live ones, so the table is filled in time order.
    if (const double since = numberArg(args, "since_s", 0); since > 0) {
        if (MaybeError e = seedTrack(ctx, t->app, client, table, protocol,
                                     std::chrono::nanoseconds(static_cast<int64_t>(since * 1e9)))) {
            return toolError(*e);
        }
    }
    // The window opens here, so time spent starting the job and seeding is not taken from it.
    auto [lctx, cancel] = WithTimeout(ctx, window);
    // Destroyed before stopStarted, so listening ends before the job is cancelled.
    OnExit stopListening{cancel};
    v1::RecordSubscription sub;
    sub.set_job_id(running->job_id());
    // Zero asks for the retained records from the start, not just new ones.
    sub.set_since_seq(0);
    auto stream = client.SubscribeRecords(lctx, sub);
    if (!stream.ok()) {
        return toolError(stream.error());
    }
    for (;;) {
        v1::DecodeRecord record;
        const Take took = (*stream)->queue().pop(record, lctx);
        if (took == Take::Value) {
            table.Apply(record);
            continue;
        }
        if (took == Take::Closed) {
            // The outer optional says whether the stream has a final status, the inner one whether
            // that is an error. It counts as a failure only while the window is still open; after
            // that, what was gathered is returned.
            const std::optional<MaybeError> final = (*stream)->queue().final();
            if (final && *final && !lctx.done()) {
                return toolError(**final);
            }
        }
        break;
    }
    (*stream)->cancel();
    // Expiry comes before counting, so the number in the text matches the rows below it. The same
    // silence goes to both renderings.
    table.Expire(std::chrono::system_clock::now(), silence);
    const size_t n = table.Len();
    t->out << protocol << ", " << (n == 1 ? std::string("1 transmitter") : strf("%zu transmitters", n));
    if (startedID.empty()) {
        t->out << " from the decode job " << running->job_id() << " already running";
    } else {
        t->out << " heard in " << fmtDuration(seconds)
               << " (a decoder was started for this call and stopped after it)";
    }
    t->out << "\n" << renderTrack(t->app, table, silence); // not a terminal: nothing is narrowed
    return jsonResult(t->out.str(),
                      entitySnapshot(table, silence).dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace

void registerEntityTool(McpServer& server) {
    addTool(
        server, "list_entities", mcp::Hints::Change,
        "One row per transmitter a protocol is hearing: last heard, how many records, last position and what "
        "it "
        "last said (Decoders.SubscribeRecords folded client-side; corv track). Uses a decode job already "
        "running "
        "for the protocol, else starts one for the call and stops it after; listens for duration_s seconds. "
        "Returns {entities: [...]}, the shape 'corv track --json' prints.",
        {
            {"protocol", FieldKind::Text,
             "the protocol to fold, e.g. aprs, or an alias a decoder lists such as vessels (list_decoders "
             "names "
             "them)",
             false},
            {"duration_s", FieldKind::Number,
             "how long to listen for records before answering, in seconds (default 5, at most 300); a decode "
             "job "
             "already running replays what it retained first"},
            {"since_s", FieldKind::Number,
             "seed the table from kept records this many seconds old, before listening"},
            {"device", FieldKind::Text,
             "which radio to start the decoder on, when one has to be started (default: the daemon picks)"},
            {"take_over", FieldKind::Flag,
             "start the decoder even when somebody is using the radio (default: false). Send it only after a "
             "refusal named who is using it"},
        },
        runListEntities, [](const Json& args) {
            // Tells the server how long a call may listen. It does not apply the upper limit,
            // which the handler refuses.
            const double s = numberArg(args, "duration_s", 0);
            return s > 0 ? s : kDefaultEntitySeconds;
        });
}

} // namespace corvane::tools::cli
