/*
 * Serves the tools in two ways: as the corv mcp command over standard input and output, and as an
 * in-process server handed to a caller. The command stores its log flag in the App and enters
 * runMCP, which creates the server, blocks in serveStdio and closes the server afterwards.
 * NewAssistantToolServer instead builds an App with no terminal or descriptors and returns it with
 * the server and a close function. Both set the client kind and label on the App before
 * McpServer::create sees it.
 */
#include "internal/cli/mcp/McpServer.hpp"
#include "internal/cli/shell/Commands.hpp"

#include "internal/mcp/StdioTransport.hpp"

#include <ostream>

namespace corvane::tools::cli {

namespace {

// The tool names are typed out by hand, so adding or renaming a tool means changing this text as
// well.
const char* kMCPLong =
    "mcp serves the radio to an AI agent over the Model Context Protocol. The agent's MCP client\n"
    "starts corv mcp as a subprocess and speaks MCP over its standard input and output; it is not for\n"
    "typing at a prompt.\n"
    "\n"
    "Each tool is a corv verb seen from an agent: list_devices is corv devices, tune is corv tune,\n"
    "scan is corv scan, query_records is corv records. A tool returns the JSON that the verb's --json\n"
    "prints, with a short text summary before it. The tools: add_bookmark, attach_device,\n"
    "cancel_job, daemon_logs, delete_recording, find_recordings, get_job, get_recording, get_state,\n"
    "help, import_chirp, list_bands, list_bookmarks, list_decoders, list_devices, list_entities,\n"
    "list_jobs, list_presets, listen_summary, query_records, record, remove_bookmark, scan, set,\n"
    "snapshot, start_decode_job, stop, tune and watch. The shell notifier is not among the notifiers:\n"
    "watch takes a desktop notification or a webhook. Recordings and kept decode records are also\n"
    "resources: corv://recordings/<job_id> and corv://records/<job_id>.\n"
    "\n"
    "Anything an agent starts (a channel from tune, a decode job without keep) ends when the agent\n"
    "disconnects; keep: true leaves it running, and a recording always outlives the call that made\n"
    "it. An agent that can start corv mcp can do what a shell running corv can (tune, take a radio\n"
    "over, cancel jobs); there is no network transport.\n"
    "\n"
    "Configure it in an MCP client as the command corv with the argument mcp, plus --socket PATH for\n"
    "a daemon on another socket and --log PATH when the daemon's log is elsewhere. --json is refused:\n"
    "the whole conversation is JSON already.";

const char* kMCPExamples = "  corv mcp                                   # what an MCP client runs\n"
                           "  claude mcp add corvane -- corv mcp          # register it with a coding agent\n"
                           "  {\"mcpServers\": {\"corvane\": {\"command\": \"corv\", \"args\": [\"mcp\"]}}}";

} // namespace

// Returns nothing on a normal end and an error when the server cannot be created or the transport
// fails by itself.
MaybeError runMCP(const Context& ctx, App& app) {
    app.clientKind = "mcp";
    app.clientLabel = "corv mcp";
    auto server = McpServer::create(ctx, app);
    if (!server.ok()) {
        return server.error();
    }
    // IsTTY may be unset, so it is tested before it is called. The hint goes to Stderr because
    // standard output carries the protocol.
    if (app.IsTTY && app.IsTTY()) {
        *app.Stderr
            << "corv mcp speaks MCP on stdin and stdout; an agent's MCP client starts it. Ctrl-C stops.\n";
    }
    // A negative descriptor means none was set, so -1 falls back to 0 for input and 1 for output.
    const int inFd = app.StdinFd >= 0 ? app.StdinFd : 0;
    const int outFd = app.StdoutFd >= 0 ? app.StdoutFd : 1;
    // The outcome is held and not returned at once, so that close runs after a failure too.
    MaybeError served = mcp::serveStdio(ctx, (*server)->protocol(), inFd, outFd);
    (*server)->close();
    // An error that arrives once ctx is done belongs to the requested stop and is not reported.
    if (served && !ctx.done()) {
        return served;
    }
    return std::nullopt;
}

// The caller owns the returned bundle. The App keeps a pointer to errors, so that stream must
// outlive it.
Result<AssistantToolServer> NewAssistantToolServer(const Context& ctx, const std::string& socketPath,
                                                   ui::LookupEnv lookupEnv, std::ostream& errors) {
    AssistantToolServer out;
    // On the heap, the App and the stream keep their addresses when the bundle is moved out.
    out.app = std::make_unique<App>();
    // A stream with no buffer drops whatever is written to it.
    out.discard = std::make_unique<std::ostream>(nullptr);
    App& a = *out.app;
    a.Stdout = out.discard.get();
    a.Stderr = &errors;
    a.StdoutFd = a.StderrFd = a.StdinFd = -1;
    a.Socket = socketPath;
    a.LookupEnv = std::move(lookupEnv);
    a.IsTTY = a.IsErrTTY = a.IsInTTY = [] { return false; };
    a.TermWidth = a.TermHeight = a.ErrTermWidth = [] { return 0; };
    a.Style = a.ErrStyle = ui::plainStyle();
    a.styled = true;
    a.clientKind = "mcp";
    a.clientLabel = "assistant";
    auto server = McpServer::create(ctx, a);
    if (!server.ok()) {
        return server.error();
    }
    out.server = std::move(server.value());
    // The raw pointer stays good when the bundle moves, but close must not be called after the
    // server is destroyed.
    McpServer* raw = out.server.get();
    out.close = [raw] { raw->close(); };
    return out;
}

CommandPtr newMCPCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "mcp";
    c->Short = "Serve the radio to an agent over MCP (stdin and stdout)";
    c->Long = kMCPLong;
    c->Example = kMCPExamples;
    c->GroupID = "data";
    c->Args = NoArgs();
    // The flag writes through a raw pointer long after this function returns, so the string is
    // shared with the Run closure, which keeps it alive.
    auto log = std::make_shared<std::string>();
    c->AddFlag(
        textFlag("log", log.get(),
                 "the daemon's log file the daemon_logs tool reads (default: the log corv daemon start "
                 "writes; a daemon started by hand logs where it was told)"));
    // The flag is copied when the command runs, because its value is not known until arguments are
    // parsed. The App is held by reference and must outlive the command.
    c->Run = [&app, log](const Context& ctx, Command&, const std::vector<std::string>&) -> MaybeError {
        app.logFile = *log;
        return runMCP(ctx, app);
    };
    refuseJSON(app, *c, "it speaks MCP over stdin and stdout; corv state --json is the snapshot");
    return c;
}

} // namespace corvane::tools::cli
