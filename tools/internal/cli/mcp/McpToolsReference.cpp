/*
 * Answers the tools that explain rather than act: the daemon's log tail, the band and preset
 * tables, and the help topics. The log is read straight from its file, so it can be shown while
 * the daemon is down, and the daemon is asked only for its pid and start time. Bands and presets
 * go through localVerb, which runs the matching command once for text and once for JSON. Help is
 * built from the topic table in memory.
 */
#include "internal/cli/mcp/McpTools.hpp"

#include "common/Paths.hpp"
#include "internal/cli/daemon/LogReader.hpp"
#include "internal/cli/inspect/StateCommand.hpp"
#include "internal/cli/mcp/McpResults.hpp"
#include "internal/cli/shell/Root.hpp"
#include "internal/cli/shell/Topics.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/tune/Bands.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace corvane::tools::cli {

namespace {

using mcp::FieldKind;
using mcp::Json;
using mcp::ToolResult;

constexpr int kDefaultLogLines = 50;
// The refusal in runDaemonLogs and the description of "lines" spell out 50 and 500 as text, so a
// change to either constant must be made there too.
constexpr int kMaxLogLines = 500;

// The daemon log's tail: the last `want` daemon lines (every line with driver lines kept), how
// many were kept and how many driver lines were left out. Lines are read one at a time, so the
// log's size never matters.
struct LogTail {
    std::deque<std::string> lines;
    // Counts the lines that have already been pushed out of the deque as well: 1200 kept lines
    // with 50 wanted leave 50 in lines and 1200 here.
    int kept = 0;
    // Stays 0 when driver lines are included, because lines are not classified then.
    int driver = 0;
};

// Keeps a sliding window over the file. With want at 2 and the lines a, b, c, the deque ends as b,
// c and kept is 3.
Result<LogTail> readLogTail(const std::string& path, int want, bool includeDriver) {
    struct stat st {};
    // Only a missing file gets the hint about starting the daemon. Other stat failures fall
    // through to the open below, which reports its own error.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        return fileMissing(path, "the daemon writes it once started with 'corv daemon start'; a daemon "
                                 "started by hand with another --log writes elsewhere");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Error::text("cannot read the log " + path + ": " + std::strerror(errno));
    }
    LogTail tail;
    std::string line;
    LogLine parsed;
    while (std::getline(in, line)) {
        // The parse serves only as a test: a line that parseLogLine rejects counts as driver
        // output, and the parsed fields are not used.
        if (!includeDriver && !parseLogLine(line, parsed)) {
            ++tail.driver;
            continue;
        }
        ++tail.kept;
        // Moving is fine here because getline clears the string before it fills it again.
        tail.lines.push_back(std::move(line));
        if (static_cast<int>(tail.lines.size()) > want) {
            tail.lines.pop_front();
        }
    }
    // The loop ends the same way at end of file and on a read error. This check keeps a broken
    // read from passing as a complete tail.
    if (in.bad()) {
        return Error::text("cannot read the log " + path + ": " + std::strerror(errno));
    }
    // A file ending in several newlines has no lines after its last text.
    while (!tail.lines.empty() && tail.lines.back().empty() && tail.kept > 0) {
        // Both figures shrink together, so that "last N of M" does not count the blank lines
        // dropped here.
        tail.lines.pop_back();
        --tail.kept;
    }
    return tail;
}

// Drops the fraction of a second and uses the host's time zone: 1'500'000'000 ns in a zone one
// hour ahead gives 1970-01-01T01:00:01+01:00.
std::string localRFC3339(int64_t ns) {
    const std::time_t secs = static_cast<std::time_t>(ns / 1'000'000'000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm);
    std::string out = buf;
    // %z gives +0100; RFC 3339 wants +01:00.
    if (out.size() >= 5) {
        out.insert(out.size() - 2, ":");
    }
    return out;
}

// A daemon that does not answer is no failure here, since the log matters most then. The text says
// so, and the JSON gets an empty daemon part.
ToolResult runDaemonLogs(McpServer& server, const Context& ctx, const Json& args) {
    const int64_t asked = countArg(args, "lines");
    // Too large a count is refused, not cut down, and the test runs on the 64-bit value before it
    // is narrowed to int. Zero or less means the default.
    if (asked > kMaxLogLines) {
        return toolFailure("lines is at most 500; 'corv daemon logs' on the host prints the whole file");
    }
    const int lines = asked <= 0 ? kDefaultLogLines : static_cast<int>(asked);
    const std::string path = server.app().logFile.empty() ? common::DefaultLogPath() : server.app().logFile;
    auto tail = readLogTail(path, lines, flagArg(args, "include_driver"));
    if (!tail.ok()) {
        return toolError(tail.error());
    }
    std::string text;
    std::optional<v1::DaemonInfo> info;
    if (auto state = server.client().State(ctx); state.ok() && state->has_daemon()) {
        info = state->daemon();
        text = strf("daemon %s pid %lld, up since %s (%s ago).\n", info->version().c_str(),
                    static_cast<long long>(info->pid()), localRFC3339(info->started_at_ns()).c_str(),
                    uptimeText(info->started_at_ns(), std::chrono::system_clock::now()).c_str());
    } else {
        text = "the daemon is not answering on the socket; the log below is what it last wrote.\n";
    }
    text += strf("%s, last %d of %d daemon lines", path.c_str(), static_cast<int>(tail->lines.size()),
                 tail->kept);
    if (tail->driver > 0) {
        // The temporary string behind c_str() lives until the end of the whole statement, so the
        // pointer stays valid during the strf call.
        text += strf(" (%s from the radio driver left out; include_driver: true shows them)",
                     tail->driver == 1 ? "1 line" : (std::to_string(tail->driver) + " lines").c_str());
    }
    text += ":\n";
    nlohmann::ordered_json lineArray = nlohmann::ordered_json::array();
    for (const std::string& l : tail->lines) {
        text += l + "\n";
        lineArray.push_back(l);
    }
    // The daemon part is given the address of the message inside info, so info must stay alive and
    // unchanged until composite returns.
    auto json = composite({{"daemon", info ? CompositePart(&*info) : CompositePart()},
                           {"path", nlohmann::ordered_json(path)},
                           {"lines", std::move(lineArray)}});
    if (!json.ok()) {
        return toolFailure(json.error().message());
    }
    return jsonResult(text, *json);
}

} // namespace

// Runs the command twice, first for text and then for JSON, so it suits only commands that may be
// repeated without effect. Each pass gets a new app and a new command, which keeps the first
// pass's output and settings out of the second. An error in either pass ends the call.
mcp::ToolResult localVerb(McpServer& server, const Context& ctx,
                          const std::function<std::unique_ptr<Command>(App&)>& make,
                          const std::vector<std::string>& args) {
    std::string text;
    std::string json;
    for (bool asJSON : {false, true}) {
        auto t = server.toolApp();
        t->app.JSON = asJSON;
        auto cmd = make(t->app);
        if (MaybeError e = runCommandTree(ctx, *cmd, args)) {
            return toolError(*e);
        }
        if (asJSON) {
            json = std::string(TrimSpace(t->out.str()));
        } else {
            // Notes written to stderr lead the text. The JSON pass takes stdout alone, so such
            // notes cannot end up inside the JSON.
            text = t->err.str() + t->out.str();
        }
    }
    return jsonResult(text, json);
}

namespace {

// An unknown topic fails with the list of valid names, so the caller can correct itself without a
// second call. An empty topic returns the names and summaries only.
ToolResult runHelp(const Json& args) {
    const std::string name = textArg(args, "topic");
    if (!name.empty()) {
        const topic* found = findTopic(name);
        if (found == nullptr) {
            std::string names;
            for (const topic& t : topics()) {
                names += (names.empty() ? "" : ", ") + t.name;
            }
            return toolFailure("there is no help topic called " + Quote(name) + "; the topics are " + names);
        }
        const std::string body = found->text();
        nlohmann::ordered_json j = {{"name", found->name}, {"summary", found->shortText}, {"text", body}};
        // Bytes that are not valid UTF-8 are replaced; with the library's default handler, dump
        // would throw on them.
        return jsonResult(body, j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const topic& t : topics()) {
        list.push_back({{"name", t.name}, {"summary", t.shortText}});
    }
    nlohmann::ordered_json j = {{"topics", std::move(list)}};
    return jsonResult("Help topics (help with topic: <name>):\n" + topicList(),
                      j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// Called while the help tool is being registered, so its field description lists the topics as
// they stand at that moment.
std::string topicNames() {
    std::string names;
    for (const topic& t : topics()) {
        names += (names.empty() ? "" : ", ") + t.name;
    }
    return names;
}

} // namespace

void registerReferenceTools(McpServer& server) {
    addTool(
        server, "daemon_logs", mcp::Hints::Read,
        "The last lines of the daemon's log file, with the daemon's pid and start time (corv daemon logs). "
        "This is where a crash, a restart, a plugin that would not start or a radio that failed to open is "
        "explained; nothing on the socket says why a daemon went away. Returns {daemon: DaemonInfo, path, "
        "lines: [...]}.",
        {
            {"lines", FieldKind::Count,
             "how many lines from the end of the log to return (default 50, at most 500)"},
            {"include_driver", FieldKind::Flag,
             "also return the lines the radio driver (librtlsdr) prints on every device open, which are left "
             "out by default because a dozen tunes push every daemon line out of the tail (default: false)"},
        },
        runDaemonLogs);

    addTool(server, "list_bands", mcp::Hints::Read,
            "The bands corv knows by name, with the mode and bandwidth tune uses in each and how many plan "
            "channels each has (corv bands). Given query (a frequency, a preset or a band name), it answers "
            "that one: which band, and what tune would do there; a band name also lists its plan channels. "
            "Returns the array 'corv bands --json' prints, or the one object 'corv bands <query> --json' "
            "prints; client-local data, not a proto message.",
            {{"query", FieldKind::Text,
              "one frequency, preset or band name to look up, e.g. 146.52, wx3, 2m or noaa (default: the "
              "whole table)"}},
            [](McpServer& srv, const Context& ctx, const Json& args) {
                // The query is passed as one argument even if it contains spaces. An empty query
                // must give an empty list, because a list holding an empty string would still be a
                // lookup and not the whole table.
                const std::string query = textArg(args, "query");
                return localVerb(srv, ctx, newBandsCommand,
                                 query.empty() ? std::vector<std::string>{}
                                               : std::vector<std::string>{query});
            });

    addTool(server, "list_presets", mcp::Hints::Read,
            "The names tune and every frequency argument accept in place of a number (wx3, marine16, cb19, "
            "calling...), with the frequency and mode each stands for (corv presets). Returns the array "
            "'corv presets --json' prints; client-local data, not a proto message.",
            {}, [](McpServer& srv, const Context& ctx, const Json&) {
                return localVerb(srv, ctx, newPresetsCommand, {});
            });

    addTool(server, "help", mcp::Hints::Read,
            "A 'corv help' topic: the longer explanations the verbs point at (squelch and the dBFS scale, "
            "how to write a frequency, which mode where, gain and overload, presets, a glossary). With no "
            "topic it lists them. Returns {name, summary, text}, or {topics: [{name, summary}]}.",
            {{"topic", FieldKind::Text, "the topic: " + topicNames() + " (default: list them)"}},
            [](McpServer&, const Context&, const Json& args) { return runHelp(args); });
}

} // namespace corvane::tools::cli
