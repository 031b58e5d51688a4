#include "internal/cli/McpTools.hpp"

#include "internal/cli/Charts.hpp"
#include "internal/cli/DialTarget.hpp"
#include "internal/cli/McpResults.hpp"
#include "internal/cli/StateCommand.hpp"
#include "internal/cli/VerbSession.hpp"
#include "internal/cli/VerbSessionFormat.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/RecordingReaders.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Frequency.hpp"

#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>

namespace corvane::tools::cli {

namespace {

using mcp::FieldKind;
using mcp::Json;
using mcp::ToolResult;

constexpr const char* kRecordingPrefix = "corv://recordings/";

std::string counted(size_t n, const char* word) {
    return n == 1 ? std::string("1 ") + word : std::to_string(n) + " " + word + "s";
}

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

struct ManifestFound {
    RecordingManifest manifest;
    std::string directory;
};

Result<ManifestFound> manifestFor(McpServer& server, const Context& ctx, const std::string& job) {
    auto dir = server.client().ResolveLocalPath(ctx, kRecordingPrefix + job);
    if (!dir.ok()) {
        return Code(dir.error()) == "JOB_NOT_FOUND" ? noRecording(job) : dir.error();
    }
    auto manifest = ReadRecordingManifest(*dir);
    if (!manifest.ok()) {
        return manifest.error();
    }
    return ManifestFound{std::move(manifest.value()), *dir};
}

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
        auto dial = resolveDial(f, "146.52 (MHz)", nullptr);
        if (!dial.ok()) {
            return toolFailure("frequency " + dial.error().message());
        }
        filter["frequency_hz"] = std::to_string(dial->hz);
    }
    if (const std::string mode = textArg(args, "mode"); !mode.empty()) {
        std::string upper = mode;
        for (char& c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        filter["mode"] = upper;
    }
    auto found = server.client().ListRecordings(ctx, filter);
    if (!found.ok()) {
        return toolError(server.app().notRunning(found.error()));
    }
    const int64_t since = args.contains("since_s") ? args["since_s"].get<int64_t>() : 0;
    const int64_t limit = args.contains("limit") ? args["limit"].get<int64_t>() : 0;
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    v1::ListResourcesResponse kept;
    std::string prose;
    for (const v1::Resource& r : *found) {
        if (since >= 1 && r.created_at_ns() < now - since * 1'000'000'000) {
            continue;
        }
        if (limit > 0 && kept.resources_size() >= limit) {
            break;
        }
        *kept.add_resources() = r;
        std::string what = metadataText(r, "mode") + " " + metadataText(r, "kind");
        what = std::string(TrimSpace(what));
        prose += strf("%s  %s %s  %s in %s parts  %s\n", r.originating_job_id().c_str(),
                      units::FormatFrequency(metadataNumber(r, "frequency_hz")).c_str(), what.c_str(),
                      recordingLength(r).c_str(), metadataText(r, "parts").c_str(),
                      storeSize(r.size_bytes()).c_str());
    }
    if (kept.resources_size() == 0) {
        prose = "no recordings match; record makes one.";
    }
    return protoResult(kept, prose);
}

ToolResult runGetRecording(McpServer& server, const Context& ctx, const Json& args) {
    std::string job = textArg(args, "id");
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
    std::ifstream in(found->directory + "/recording.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    nlohmann::json manifest = nlohmann::json::parse(text.str(), nullptr, false);
    if (manifest.is_discarded()) {
        return toolFailure(found->directory + "/recording.json is not JSON");
    }
    nlohmann::json parts = nlohmann::json::array();
    for (const RecordingPart& p : found->manifest.Parts) {
        auto path = PartPath(found->directory, p);
        if (!path.ok()) {
            return toolError(path.error());
        }
        parts.push_back({{"part", p.Part}, {"path", *path}, {"samples", p.Samples}});
    }
    const nlohmann::json doc = {{"directory", found->directory}, {"manifest", manifest}, {"parts", parts}};
    const std::string prose =
        recordingSummary(found->manifest) + "\n" + found->directory +
        "\nThe samples are files on the daemon's machine; this returns their paths, never their bytes.";
    return jsonResult(prose, doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

ToolResult runDeleteRecording(McpServer& server, const Context& ctx, const Json& args) {
    const std::string given = textArg(args, "recording");
    if (given.empty()) {
        return toolFailure(
            "recording is required: a job id from find_recordings, or a corv://recordings/ uri");
    }
    std::string job = given;
    std::string uri = kRecordingPrefix + given;
    if (auto parsed = ParseRecordingURI(given)) {
        job = parsed->JobID;
        uri = parsed->Part == 0 ? kRecordingPrefix + job : given;
    }
    auto deleted = server.client().DeleteRecording(ctx, uri);
    if (!deleted.ok()) {
        const std::string code = Code(deleted.error());
        if (code == "JOB_NOT_FOUND") {
            return toolError(noRecording(job));
        }
        if (code == "FAILED_PRECONDITION") {
            return toolFailure(daemonMessage(deleted.error()) + "; cancel_job " + job +
                               " stops it, and the recording is complete when it stops");
        }
        return toolError(deleted.error());
    }
    return protoResult(*deleted, "Deleted " + job + ", " + storeSize(deleted->freed_bytes()) + " freed.");
}

} // namespace

void registerRecordingTools(McpServer& server) {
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
