/*
 * Answers the watch tool, which starts a decode job with a filter and, if asked, a notifier. The
 * arguments are checked and built into WatchOptions before a session is opened, so bad input fails
 * early. The session then supplies the daemon state used to pick the radio and decide on takeover,
 * while the job itself is started on the server's own client. The reply joins the watch banner
 * with the job message.
 */
#include "internal/cli/mcp/McpJobs.hpp"
#include "internal/cli/mcp/McpResults.hpp"
#include "internal/cli/mcp/McpTools.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "internal/cli/work/WatchCommand.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/base/Format.hpp"

namespace corvane::tools::cli {

namespace {

using mcp::FieldKind;
using mcp::Json;
using mcp::ToolResult;

// Its text comes from whoever transmits, and the command would run where the daemon runs.
constexpr const char* kNoShell =
    "the shell notifier is not available through this server: it runs a command on the computer the daemon "
    "runs on with each record's text, and that text comes from anyone with a transmitter. A person sets one "
    "up with corv watch --notify=shell:CMD; here notify takes macos or webhook:URL";

// Looks at the part before the first colon, trimmed and in lower case, so "Shell:CMD" matches and
// "webhook:URL" does not. Without a colon, find returns npos and substr takes the whole text, so a
// bare "shell" matches too.
bool shellNotifier(const std::string& notify) {
    const std::string kind = notify.substr(0, notify.find(':'));
    return LowerASCII(TrimSpace(kind)) == "shell";
}

ToolResult runWatchTool(McpServer& server, const Context& ctx, const Json& args) {
    // Trimming comes first, so a decoder made only of spaces counts as missing.
    const std::string decoder(TrimSpace(textArg(args, "decoder")));
    if (decoder.empty()) {
        return toolFailure("decoder is required: a name from list_decoders, e.g. aprs");
    }
    const std::string notify(TrimSpace(textArg(args, "notify")));
    // Tested before build, so a shell request gets the explanation in kNoShell and not a complaint
    // about some other argument.
    if (shellNotifier(notify)) {
        return toolFailure(kNoShell);
    }
    WatchOptions o;
    o.takeOver = flagArg(args, "take_over");
    o.detach = flagArg(args, "keep");
    // A missing notify is passed as nullopt, which keeps an empty string from being read as a
    // notifier.
    if (MaybeError e = o.build(decoder, textArg(args, "frequency"), wordsArg(args, "where"),
                               wordsArg(args, "county"), textArg(args, "near"), textArg(args, "radius"),
                               notify.empty() ? std::nullopt : std::optional<std::string>(notify))) {
        return toolError(*e);
    }
    // The first test looked at the typed text; this one looks at the notifier that build made from
    // it. Both come before the job starts, so a refused request leaves nothing running.
    if (o.notify && !o.notify->shell().empty()) {
        return toolFailure(kNoShell);
    }

    auto t = server.toolApp();
    auto vs = callSession(ctx, *t);
    if (!vs.ok()) {
        return toolError(vs.error());
    }
    // Declared after the check because it dereferences vs, and after vs itself so that it is
    // destroyed first. Its destructor runs on each return below, early or not.
    SessionCloser closer{*vs};
    if (const std::string device = textArg(args, "device"); !device.empty()) {
        auto dev = pickDevice(vs->Session.State, device);
        if (!dev.ok()) {
            return toolError(dev.error());
        }
        o.deviceID = dev->device_id();
    }
    // Takeover follows the same rule as in start_decode_job: the grace check is made only if the
    // caller did not ask for takeover, and the reply carries the note when it applied. It needs
    // the device chosen above.
    bool grace = false;
    if (!o.takeOver && server.ownGrace(vs->Session.State, o.deviceID)) {
        o.takeOver = true;
        grace = true;
    }
    Client& client = server.client();
    // A failed lookup is ignored and the name goes out as typed, so that StartDecode gives the
    // verdict. The resolved name also appears in a failure message.
    if (auto resolved = client.ResolveDecoder(ctx, o.decoder); resolved.ok() && resolved->matched) {
        o.decoder = resolved->name;
    }
    // On the server's own connection: a watch without keep lasts as long as this server's presence.
    auto job = client.StartDecode(ctx, watchConfig(o));
    if (!job.ok()) {
        return toolError(decodeToolFailure(o.decoder, job.error()));
    }
    // The banner has to be written to the captured output before callText turns t into the reply
    // text. The job is already running by now.
    t->out << watchWhat(ctx, *vs, *job, o) << "\njob " << job->job_id()
           << (o.detach ? ", kept: it runs on after this server exits and keeps firing; cancel_job stops it.\n"
                        : ", running until this server exits; cancel_job stops it sooner, and keep: true "
                          "would leave it running.\n");
    return protoResult(*job, callText(*t) + (grace ? std::string(kGraceNote) + "\n" : std::string()));
}

} // namespace

// "where" and "county" are word lists read with wordsArg, the flags are read with flagArg, and the
// rest are single texts. Kind and reader must change together. The description asks for the user's
// consent to a kept watch or a webhook, but runWatchTool does not check for it.
void registerWatchTool(McpServer& server) {
    addTool(
        server, "watch", mcp::Hints::Outside,
        "Start a decoder with a filter and, optionally, a notifier that fires on each match "
        "(Jobs.StartJob(DecodeConfig) with a predicate; corv watch). where is corv watch's --where: "
        "field=value, field!=value, field~value (contains), field>value, >=, <, <=, on any field the decoder "
        "emits; near with radius keeps records with a position within that distance; county keeps SAME "
        "alerts naming a county. All tests must pass. notify is macos (a desktop notification on the "
        "computer the daemon runs on) or webhook:URL; the shell notifier is not available here. Without keep "
        "the job ends when this server exits; with keep it runs on and keeps firing. A kept watch or a "
        "webhook notifier is the user's to confirm first: show them the filter and the notifier. Refuses a "
        "radio somebody is using unless take_over is true. Returns the Job; the text is corv watch's banner.",
        {
            {"decoder", FieldKind::Text, "a decoder name or alias from list_decoders, e.g. aprs or same", false},
            {"where", FieldKind::Words,
             "field tests, each field=value, field!=value, field~value, field>value, field>=value, "
             "field<value or field<=value, e.g. device_id=CRVTST-1 or temp_c>25"},
            {"county", FieldKind::Words,
             "county codes a SAME alert must name: the five-digit FIPS code (06009) or the six-digit SAME "
             "code (006009); a record matches if it names any"},
            {"near", FieldKind::Text, "records from around a point: LAT,LON, e.g. 37.76,-122.42 (needs radius)"},
            {"radius", FieldKind::Text, "how far around near: 10km, 500m, 5nm, 3mi"},
            {"notify", FieldKind::Text,
             "hand each match to a notifier: macos (a desktop notification on the computer the daemon runs "
             "on) or webhook:URL (POSTs the record). Default: none, the job only filters"},
            {"frequency", FieldKind::Text,
             "watch somewhere other than the recipe's first frequency, e.g. 144.8 (a bare number is MHz)"},
            {"device", FieldKind::Text,
             "which radio: an id, id prefix or row number from list_devices (default: the daemon picks)"},
            {"take_over", FieldKind::Flag,
             "watch even when somebody is using the radio; it is theirs again afterwards (default: false)"},
            {"keep", FieldKind::Flag,
             "keep the job running after this server exits, so the notifier fires with nothing connected "
             "(default: false). The user's to confirm first"},
        },
        runWatchTool);
}

} // namespace corvane::tools::cli
