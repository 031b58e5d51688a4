/*
 * Offers the daemon's recordings as four tools: make one, list them, show one and delete one.
 * registerRecordingTools ties each tool's name and arguments to a run function, which reads the
 * JSON arguments, calls the daemon through the server's client and answers with a message plus
 * readable text. Bad arguments and daemon errors become tool failures worded so that the caller
 * knows what to try next. Recording is the one that waits: it starts a job and polls it until it
 * ends or a time bound passes. Showing a recording and summing up a new one both go through
 * manifestFor.
 */
#include "internal/cli/mcp/McpTools.hpp"

#include "internal/cli/inspect/StateCommand.hpp"
#include "internal/cli/mcp/McpJobs.hpp"
#include "internal/cli/mcp/McpResults.hpp"
#include "internal/cli/record/RecordOptions.hpp"
#include "internal/cli/record/RecordRun.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/plots/Charts.hpp"
#include "internal/cli/shell/tuning/DialTarget.hpp"
#include "internal/cli/shell/tuning/JobWords.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/RecordingReaders.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Frequency.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

namespace corvane::tools::cli {

namespace {

using mcp::FieldKind;
using mcp::Json;
using mcp::ToolResult;

// Followed by a job id, this is the uri of a whole recording.
constexpr const char* kRecordingPrefix = "corv://recordings/";
// The range 1 to 3600 is also spelled out in the record tool's help text, so the two have to
// change together.
constexpr double kMaxRecordSeconds = 3600;
// Time allowed beyond the recording's own length for the job to finish. awaitJob's bound and
// recordBound both add it, which keeps them in step.
constexpr auto kAwaitSlack = std::chrono::seconds(10);
constexpr auto kAwaitPoll = std::chrono::milliseconds(250);

// Adds a plain s for every number but one, 0 included, so it suits only words with a regular
// plural.
std::string counted(size_t n, const char* word) {
    return n == 1 ? std::string("1 ") + word : std::to_string(n) + " " + word + "s";
}

// A missing key, text that does not start with a digit, or a number too large for 64 bits gives 0.
// Parsing stops at the first other character, so "12x" reads as 12.
uint64_t metadataNumber(const v1::Resource& r, const char* key) {
    auto it = r.metadata().find(key);
    uint64_t v = 0;
    if (it != r.metadata().end()) {
        std::from_chars(it->second.data(), it->second.data() + it->second.size(), v);
    }
    return v;
}

std::string metadataText(const v1::Resource& r, const char* key) {
    auto it = r.metadata().find(key);
    return it == r.metadata().end() ? std::string() : it->second;
}

// Missing, unreadable, zero and negative durations all show as "-", so a listing does not present
// an unknown length as a real one.
std::string recordingLength(const v1::Resource& r) {
    auto it = r.metadata().find("duration_ms");
    int64_t ms = 0;
    if (it == r.metadata().end() ||
        std::from_chars(it->second.data(), it->second.data() + it->second.size(), ms).ec != std::errc() ||
        ms <= 0) {
        return "-";
    }
    return forPhrase(std::chrono::milliseconds(ms));
}

std::string recordingSummary(const RecordingManifest& m) {
    std::string what = m.Kind;
    if (m.Kind == "audio" && !m.Mode.empty()) {
        what = m.Mode + " audio";
    }
    uint64_t samples = 0;
    for (const RecordingPart& p : m.Parts) {
        samples += p.Samples;
    }
    // Multiplying before dividing keeps the milliseconds: 72000 samples at 48000 a second give
    // 1500. A sample rate of 0 gives a length of 0 instead of a division by zero. Only samples in
    // the parts count, so gaps add nothing.
    const int64_t ms = m.SampleRate == 0 ? 0 : static_cast<int64_t>(samples * 1000 / m.SampleRate);
    std::string out = what + " " + units::FormatFrequency(m.FrequencyHz) + ", " +
                      forPhrase(std::chrono::milliseconds(ms)) + " of signal in " +
                      counted(m.Parts.size(), "part") + ", " + storeSize(m.Bytes);
    if (m.Gate) {
        out += "; the squelch opened " + counted(static_cast<size_t>(m.SquelchOpens()), "time");
    }
    if (!m.Gaps.empty()) {
        out += "; " + counted(m.Gaps.size(), "gap") + " where nothing was recorded";
    }
    if (!m.EndedBy.empty()) {
        out += "; ended by " + m.EndedBy;
    }
    return out;
}

Error noRecording(const std::string& job) {
    return Error::text("no recording called " + job + "; find_recordings lists the ones the daemon has");
}

// The directory is kept beside the parsed manifest because runGetRecording needs it again, to read
// the raw file and to build each part's path.
struct ManifestFound {
    RecordingManifest manifest;
    std::string directory;
};

// Asks the daemon for the recording's directory, then reads the manifest from disk in this
// process, so the path has to be readable from here as well.
Result<ManifestFound> manifestFor(McpServer& server, const Context& ctx, const std::string& job) {
    auto dir = server.client().ResolveLocalPath(ctx, kRecordingPrefix + job);
    if (!dir.ok()) {
        // Only an unknown job is reworded, to point at find_recordings; other errors pass through
        // as they came.
        return Code(dir.error()) == "JOB_NOT_FOUND" ? noRecording(job) : dir.error();
    }
    auto manifest = ReadRecordingManifest(*dir);
    if (!manifest.ok()) {
        return manifest.error();
    }
    return ManifestFound{std::move(manifest.value()), *dir};
}

// The work is split: kind, frequency and mode go to the daemon as a metadata filter, while since_s
// and limit are applied here to what it returns. An argument left empty adds no filter.
ToolResult runFindRecordings(McpServer& server, const Context& ctx, const Json& args) {
    std::map<std::string, std::string> filter;
    const std::string kind = textArg(args, "kind");
    if (!kind.empty()) {
        if (kind != "audio" && kind != "iq") {
            return toolFailure("kind " + Quote(kind) +
                               " is not a kind of recording; audio and iq are the ones there are");
        }
        filter["kind"] = kind;
    }
    if (const std::string f = textArg(args, "frequency"); !f.empty()) {
        // Takes the same spellings as tuning does and turns them into whole hertz, so 146.52 is
        // sent as "146520000".
        auto dial = resolveDial(f, "146.52 (MHz)", nullptr);
        if (!dial.ok()) {
            return toolFailure("frequency " + dial.error().message());
        }
        filter["frequency_hz"] = std::to_string(dial->hz);
    }
    if (const std::string mode = textArg(args, "mode"); !mode.empty()) {
        std::string upper = mode;
        for (char& c : upper) {
            // The cast matters because toupper is undefined for negative values, which a plain
            // char may hold.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        filter["mode"] = upper;
    }
    auto found = server.client().ListRecordings(ctx, filter);
    if (!found.ok()) {
        return toolError(server.app().notRunning(found.error()));
    }
    constexpr int64_t kSecond = 1'000'000'000;
    const int64_t since = countArg(args, "since_s");
    const int64_t limit = countArg(args, "limit");
    // In nanoseconds since the epoch, to be compared with created_at_ns.
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // A window longer than nanoseconds can count starts before any time a recording can carry.
    const bool windowed = since >= 1 && since <= std::numeric_limits<int64_t>::max() / kSecond;
    // A since_s of 3600 puts the start 3,600,000,000,000 ns before now. Without a usable window
    // the 0 is never compared, as the loop tests windowed first.
    const int64_t from = windowed ? now - since * kSecond : 0;
    v1::ListResourcesResponse kept;
    std::string prose;
    for (const v1::Resource& r : *found) {
        // Skips and goes on rather than stopping, so the window does not depend on the order of
        // the list.
        if (windowed && r.created_at_ns() < from) {
            continue;
        }
        // Tested after the window, so recordings that are too old do not use up the limit. What is
        // kept is the first matches in the order the daemon sent them; a limit of 0 keeps them
        // all.
        if (limit > 0 && kept.resources_size() >= limit) {
            break;
        }
        *kept.add_resources() = r;
        std::string what = metadataText(r, "mode") + " " + metadataText(r, "kind");
        // With no mode the text would start with a blank, " iq" for example, and trimming removes
        // it.
        what = std::string(TrimSpace(what));
        prose += strf("%s  %s %s  %s in %s parts  %s\n", r.originating_job_id().c_str(),
                      units::FormatFrequency(metadataNumber(r, "frequency_hz")).c_str(), what.c_str(),
                      recordingLength(r).c_str(), metadataText(r, "parts").c_str(),
                      storeSize(r.size_bytes()).c_str());
    }
    // Also reached when the daemon did return recordings but all of them were older than the
    // window.
    if (kept.resources_size() == 0) {
        prose = "no recordings match; record makes one.";
    }
    return protoResult(kept, prose);
}

ToolResult runGetRecording(McpServer& server, const Context& ctx, const Json& args) {
    std::string job = textArg(args, "id");
    // Accepts a uri or a bare job id. Only the job is taken from a uri, so one that names a part
    // still shows the whole recording.
    if (auto uri = ParseRecordingURI(job)) {
        job = uri->JobID;
    }
    if (job.empty()) {
        return toolFailure("id is required: a job id from find_recordings, or a corv://recordings/ uri");
    }
    auto found = manifestFor(server, ctx, job);
    if (!found.ok()) {
        return toolError(found.error());
    }
    // The manifest goes into the answer as the file's own JSON, not rebuilt from
    // RecordingManifest, so fields which that type does not carry are still passed on.
    std::ifstream in(found->directory + "/recording.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The false turns parse exceptions off, and bad text gives a discarded value instead. A file
    // that could not be opened leaves the text empty and ends up there too.
    nlohmann::json manifest = nlohmann::json::parse(text.str(), nullptr, false);
    if (manifest.is_discarded()) {
        return toolFailure(found->directory + "/recording.json is not JSON");
    }
    nlohmann::json parts = nlohmann::json::array();
    for (const RecordingPart& p : found->manifest.Parts) {
        auto path = PartPath(found->directory, p);
        if (!path.ok()) {
            // One part whose path cannot be built fails the whole call, so the caller does not get
            // a list with a part silently left out.
            return toolError(path.error());
        }
        parts.push_back({{"part", p.Part}, {"path", *path}, {"samples", p.Samples}});
    }
    const nlohmann::json doc = {{"directory", found->directory}, {"manifest", manifest}, {"parts", parts}};
    const std::string prose =
        recordingSummary(found->manifest) + "\n" + found->directory +
        "\nThe samples are files on the daemon's machine; this returns their paths, never their bytes.";
    // Compact JSON. The replace handler swaps bytes that are not valid UTF-8 for a replacement
    // character, where the default would throw, for instance on an odd directory name.
    return jsonResult(prose, doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

ToolResult runDeleteRecording(McpServer& server, const Context& ctx, const Json& args) {
    const std::string given = textArg(args, "recording");
    if (given.empty()) {
        return toolFailure(
            "recording is required: a job id from find_recordings, or a corv://recordings/ uri");
    }
    std::string job = given;
    // Starts from the reading that the text is a bare job id; a text that parses as a uri replaces
    // both values below.
    std::string uri = kRecordingPrefix + given;
    if (auto parsed = ParseRecordingURI(given)) {
        job = parsed->JobID;
        // Part 0 means the uri names no part, and the uri is rebuilt from the job id. A uri with a
        // part goes to the daemon as given, so the request is not widened to the whole recording.
        uri = parsed->Part == 0 ? kRecordingPrefix + job : given;
    }
    auto deleted = server.client().DeleteRecording(ctx, uri);
    if (!deleted.ok()) {
        const std::string code = Code(deleted.error());
        if (code == "JOB_NOT_FOUND") {
            return toolError(noRecording(job));
        }
        // Taken to mean that the job is still running, so the daemon's own message is kept and the
        // way to stop the job is added.
        if (code == "FAILED_PRECONDITION") {
            return toolFailure(daemonMessage(deleted.error()) + "; cancel_job " + job +
                               " stops it, and the recording is complete when it stops");
        }
        return toolError(deleted.error());
    }
    return protoResult(*deleted, "Deleted " + job + ", " + storeSize(deleted->freed_bytes()) + " freed.");
}

// Only a busy radio is reworded, to tell the caller about take_over. An empty refusal message gets
// a general one in its place; other errors are returned unchanged.
Error recordToolFailure(const Error& err) {
    if (Code(err) != "DEVICE_BUSY") {
        return err;
    }
    const std::string message = refusalMessage(err);
    return Error::text((message.empty() ? std::string("the radio is busy") : message) +
                       ". take_over: true records anyway, and hands the radio back afterwards");
}

// Polls the job until it leaves RUNNING and DEGRADED, the bound passes, the call ends or a GetJob
// fails; the last job seen either way.
v1::Job awaitJob(const Context& ctx, Client& client, v1::Job job, std::chrono::nanoseconds bound) {
    const auto until = Clock::now() + bound;
    while (Clock::now() < until) {
        // Nothing notifies this variable and the predicate is always false, so the wait ends after
        // the 250 ms poll interval or as soon as the call's stop token fires. A plain sleep would
        // hold up a cancelled call for the rest of the interval.
        std::condition_variable_any cv;
        std::mutex mu;
        std::unique_lock lock(mu);
        cv.wait_for(lock, ctx.stopToken(), kAwaitPoll, [] { return false; });
        if (ctx.done()) {
            break;
        }
        auto fetched = client.GetJob(ctx, job.job_id());
        // Not reported as an error: the wait just ends, and the caller gets the last job seen,
        // which may still be running. Leaving this loop early does not cancel the job.
        if (!fetched.ok()) {
            break;
        }
        job = std::move(fetched.value());
        if (!jobRunning(job)) {
            break;
        }
    }
    return job;
}

ToolResult runRecordTool(McpServer& server, const Context& ctx, const Json& args) {
    const double seconds = numberArg(args, "duration_s", 0);
    // Written as a negation so that NaN is refused as well. A missing duration_s reads as 0 and
    // fails here too.
    if (!(seconds >= 1 && seconds <= kMaxRecordSeconds)) {
        return toolFailure(
            strf("duration_s is required and must be 1 to %.0f seconds: a recording an agent starts "
                 "has to end without it",
                 kMaxRecordSeconds));
    }
    // 0 stands for not given, which is what the gate check below relies on.
    const int64_t preMs = args.value("pre_roll_ms", int64_t{0});
    const int64_t hangMs = args.value("hang_ms", int64_t{0});
    RecordOptions o;
    o.iq = flagArg(args, "iq");
    o.gain = textArg(args, "gain");
    o.device = textArg(args, "device");
    o.takeOver = flagArg(args, "take_over");
    RecordTexts texts;
    texts.gate = textArg(args, "gate");
    texts.mode = textArg(args, "mode");
    texts.bw = textArg(args, "bandwidth");
    texts.squelch = textArg(args, "squelch");
    // Refuses bad text before the daemon is contacted at all.
    if (MaybeError e = o.parse(textArg(args, "target"), texts)) {
        return toolError(*e);
    }
    // Has to follow o.parse, which is handed the gate text. Without this, the two times would be
    // accepted in a recording where they mean nothing.
    if (!o.gated && (preMs != 0 || hangMs != 0)) {
        return toolFailure(
            "pre_roll_ms and hang_ms need gate: squelch; without a gate nothing is watching the "
            "squelch");
    }
    // Goes through double so that fractions count: 1.5 seconds become 1,500,000,000 ns. The range
    // check above keeps the product far below the 64-bit limit.
    o.forDur = std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9));
    o.pre = std::chrono::milliseconds(preMs);
    o.hang = std::chrono::milliseconds(hangMs);
    Client& client = server.client();
    // One snapshot serves both the choice of radio and the ownGrace question below.
    auto state = client.State(ctx);
    if (!state.ok()) {
        return toolError(server.app().notRunning(state.error()));
    }
    if (!o.device.empty()) {
        auto dev = pickDevice(*state, o.device);
        if (!dev.ok()) {
            return toolError(dev.error());
        }
        o.deviceID = dev->device_id();
    }
    std::string note;
    // Asked only when the caller did not set take_over, and only after the device id is known. On
    // a yes the radio is taken over without being asked for, so the answer ends with a note that
    // says so.
    if (!o.takeOver && server.ownGrace(*state, o.deviceID)) {
        o.takeOver = true;
        note = std::string(kGraceNote) + "\n";
    }
    auto started = client.StartRecord(ctx, o.config());
    if (!started.ok()) {
        return toolError(recordToolFailure(started.error()));
    }
    const std::string uri = recordingURI(*started);
    // The bound is the recording's length plus the slack, so a 60 second recording is waited on
    // for up to 70 seconds.
    const v1::Job job = awaitJob(
        ctx, client, *started, std::chrono::duration_cast<std::chrono::nanoseconds>(o.forDur + kAwaitSlack));
    // Only FAILED makes the call a failure. A job in another state, even one still running when
    // the wait ended, is returned with its status text.
    if (job.state() == v1::FAILED) {
        std::string text = job.status_detail();
        if (job.has_error() && !job.error().code().empty()) {
            text += " [" + job.error().code() + "]";
        }
        return toolFailure(text);
    }
    std::string prose;
    // Matches the daemon's status text exactly; with other wording the branch below would name a
    // uri as if there were a recording behind it.
    if (job.status_detail() == "nothing was heard") {
        prose = strf(
            "Recorded nothing: %s The daemon keeps no recording that heard nothing, so %s does not exist.",
            o.gated ? "the squelch never opened." : "no audio arrived before it ended.", uri.c_str());
    } else {
        prose = job.status_detail() + ": " + uri;
        // The job has already run, so a manifest that cannot be read is not an error here; the
        // answer just lacks the summary lines.
        if (auto found = manifestFor(server, ctx, job.job_id()); found.ok()) {
            prose += "\n" + recordingSummary(found->manifest) + "\nget_recording " + job.job_id() +
                     " gives every part's path on this machine.";
        }
    }
    if (!note.empty()) {
        prose += "\n" + note;
    }
    return protoResult(job, prose);
}

// Gives the record tool's longest wait in seconds, from the same duration and slack as awaitJob's
// bound: 60 gives 70. It reads the raw argument, so a missing duration_s gives 10.
double recordBound(const Json& args) {
    return numberArg(args, "duration_s", 0) + std::chrono::duration<double>(kAwaitSlack).count();
}

} // namespace

// The argument names listed here must match the strings the run functions look up, as nothing else
// links the two. duration_s, id and recording carry a trailing false, and their run functions
// refuse a call without them.
void registerRecordingTools(McpServer& server) {
    addTool(
        server, "record", mcp::Hints::Change,
        "Record what the radio hears to files the daemon keeps, and wait for it "
        "(Jobs.StartJob(RecordConfig); corv "
        "record). duration_s is required, 1 to 3600: what an agent starts must end without it. gate: "
        "\"squelch\" "
        "records only while something is on the air, one file per exchange, so a quiet band costs no disk. "
        "Refuses "
        "a radio somebody is using unless take_over is true. Returns the finished Job; its resultUris names "
        "corv://recordings/<job_id>, which get_recording resolves to files on this machine.",
        {
            {"target", FieldKind::Text,
             "what to record: a frequency (a bare number is MHz: 146.52; units are exact: 1010k, 146520000), "
             "a "
             "preset name such as noaa, or the id of a channel already running (chan_...)",
             false},
            {"duration_s", FieldKind::Number,
             "how long to record, in seconds (1 to 3600). Required: what an agent starts must end without it",
             false},
            {"iq", FieldKind::Flag,
             "record the radio's raw samples (.cf32) instead of demodulated audio; about 19 MB a second at "
             "2.4 "
             "MSPS (default: false)"},
            {"gate", FieldKind::Text,
             "record only while something is on the air: squelch. Files are one per exchange -- the pauses "
             "between overs stay in one file (default: record continuously)"},
            {"pre_roll_ms", FieldKind::Uint32,
             "audio kept from before each key-up, in milliseconds (default 500; needs gate)"},
            {"hang_ms", FieldKind::Uint32,
             "how long a file stays open after a key-down, in milliseconds, so the pauses between overs stay "
             "in "
             "one file (default 5000; needs gate)"},
            {"mode", FieldKind::Text,
             "how to decode: nfm, wfm, am, usb, lsb, cw (default: chosen from the band); not with a channel "
             "id or "
             "with iq"},
            {"bandwidth", FieldKind::Text,
             "channel width: a bare number is kHz (12.5), or 200k, 12500 (default: the mode's usual width)"},
            {"squelch", FieldKind::Text,
             "mute below this level: auto (the default with a gate, measured from the channel's own noise "
             "floor), off, or dBFS such as -40"},
            {"gain", FieldKind::Text, gainHelp("; default: leave the radio's setting")},
            {"device", FieldKind::Text,
             "which radio: an id (dev_...), id prefix or row number from list_devices (default: the first "
             "real "
             "radio)"},
            {"take_over", FieldKind::Flag,
             "record even when somebody is using the radio (default: false, refuse and say who is using it). "
             "Send "
             "it only after a refusal named who"},
        },
        runRecordTool, recordBound);

    // Marked as a read, like get_recording: neither run function changes anything the daemon
    // keeps.
    addTool(server, "find_recordings", mcp::Hints::Read,
            "The recordings the daemon has kept, newest first: what was recorded, when, how long and how big "
            "(Resources.ListResources(RECORDING); corv recordings). The filters are the recording's own "
            "metadata: kind (audio|iq), frequency, mode. Returns a ListResourcesResponse; the text is one "
            "line per recording.",
            {
                {"kind", FieldKind::Text, "only audio or iq recordings"},
                {"frequency", FieldKind::Text, "only recordings of this frequency or preset, e.g. 146.52"},
                {"mode", FieldKind::Text, "only recordings in this mode, e.g. NFM"},
                {"since_s", FieldKind::Count, "only recordings started less than this many seconds ago"},
                {"limit", FieldKind::Count, "at most this many, newest first (default: all of them)"},
            },
            runFindRecordings);

    addTool(server, "get_recording", mcp::Hints::Read,
            "One recording's manifest with each part's path on the daemon's machine, so a file can be handed "
            "to another tool (Resources.GetResource + ResolveLocalPath; corv recordings show / corv "
            "recordings path). Samples are never returned through MCP; a path is. Returns {manifest, "
            "directory, parts: [{part, path, samples}]}.",
            {{"id", FieldKind::Text,
              "the recording: a job id from find_recordings or record, or a corv://recordings/ uri", false}},
            runGetRecording);

    // The only tool here marked Destroy. It takes its argument as "recording" where get_recording
    // uses "id", and runDeleteRecording looks it up under that name.
    addTool(server, "delete_recording", mcp::Hints::Destroy,
            "Delete one recording whole: every part, its sidecars and the manifest "
            "(Resources.DeleteResource; corv recordings delete). Refused while the recording's job is "
            "running; cancel_job stops it first, and the recording is complete when it stops. A single part "
            "cannot be deleted. Returns a DeletedResource: the uri and freed_bytes.",
            {{"recording", FieldKind::Text,
              "the recording to delete: its whole job id from find_recordings or record, or its "
              "corv://recordings/<job_id> uri",
              false}},
            runDeleteRecording);
}

} // namespace corvane::tools::cli
