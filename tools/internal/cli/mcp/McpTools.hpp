#pragma once

#include "internal/cli/mcp/McpServer.hpp"
#include "internal/mcp/Tool.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::cli {

class Command;
class VerbSession;
struct TuneFlags;
struct TuneOptions;

// Appended when a job tool set take_over itself because the grace was this server's own.
inline constexpr const char* kGraceNote = "the radio's grace after a tune was this server's own earlier "
                                          "call, so this went ahead without take_over.";

// The five paragraphs every client receives at initialisation.
const std::string& mcpInstructions();

// One group of the catalogue each, registered in this order by registerTools.
void registerControlTools(McpServer& server);
void registerScanTool(McpServer& server);
void registerReferenceTools(McpServer& server);
void registerDeviceTools(McpServer& server);
void registerRecordingTools(McpServer& server);
void registerListenTools(McpServer& server);
void registerSnapshotTool(McpServer& server);
void registerJobTools(McpServer& server);
void registerRecordTools(McpServer& server);
void registerEntityTool(McpServer& server);
void registerBookmarkTools(McpServer& server);
void registerWatchTool(McpServer& server);

// Registers one tool whose handler runs with the server.
using ToolRun = std::function<mcp::ToolResult(McpServer&, const Context&, const mcp::Json& arguments)>;
// bound: the longest the call may take for its arguments, in seconds, for progress notices.
void addTool(McpServer& server, std::string name, mcp::Hints hints, std::string description,
             mcp::Fields fields, ToolRun run, std::function<double(const mcp::Json&)> bound = {});

// The gain argument's help with the tool's own tail.
std::string gainHelp(const std::string& tail);
// The tuning session of one call on its own context, its prose on standard error.
Result<VerbSession> callSession(const Context& ctx, ToolApp& t);
// The tune-style arguments mode, bandwidth, squelch, gain and device as corv tune's flags.
TuneFlags toolTuneFlags(const mcp::Json& args);
// A tune-style call's options: where (a frequency, preset or plan channel) read with the tune
// arguments in flags, as corv tune reads its argument and flags.
Result<TuneOptions> toolTuneOptions(const std::string& where, const TuneFlags& flags);
// Puts the radio opts names on the session; the call's failure when there is none, or when the
// tune would move a capture others listen on and take_over was not sent.
std::optional<mcp::ToolResult> claimToolRadio(VerbSession& vs, const TuneOptions& opts, bool takeOver);
// A number argument; fallback when it was left out.
double numberArg(const mcp::Json& args, const char* key, double fallback);
// A whole-number argument, 0 when it was left out. One past a signed 64-bit count is held at that
// end, so a huge value reads as huge, never wrapped round to a small or negative one.
int64_t countArg(const mcp::Json& args, const char* key);

// Runs a local verb twice, as text and as JSON: the text is its standard error then its output, the
// JSON its trimmed output.
mcp::ToolResult localVerb(McpServer& server, const Context& ctx,
                          const std::function<std::unique_ptr<Command>(App&)>& make,
                          const std::vector<std::string>& args);

// The text of an argument, empty when it was left out.
std::string textArg(const mcp::Json& args, const char* key);
bool flagArg(const mcp::Json& args, const char* key);
// The strings of a list argument; empty when it was left out or null.
std::vector<std::string> wordsArg(const mcp::Json& args, const char* key);
// The buffers of a call: standard output, then standard error.
std::string callText(const ToolApp& t);

} // namespace corvane::tools::cli
