// mcp/: corv mcp's tools, each a command family's work answered as MCP results; the protocol layer
// (framing, transports, tool registry) is tools/internal/mcp/. It uses every family but ai/.
#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/mcp/Server.hpp"
#include "pkg/corvane/base/Context.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <corvane/v1/control.pb.h>

#include <chrono>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace corvane::tools {
class Client;
}

namespace corvane::tools::cli {

// The private command context of one tool call: its standard output and error are buffers owned
// by the call, nothing is a terminal and nothing is styled, so no verb path reaches fd 1.
struct ToolApp {
    std::ostringstream out;
    std::ostringstream err;
    App app;
};

// One MCP tool server: the process's context, its own daemon connection kept present for the
// server's life, the protocol server with the tools, and the captures this server touched last.
class McpServer {
public:
    // Dials with the context's identity and reads the state once to prove the daemon answers;
    // failures come through the not-running mapping. Starts the presence task.
    static Result<std::unique_ptr<McpServer>> create(const Context& ctx, App& app);
    ~McpServer();
    McpServer(const McpServer&) = delete;
    McpServer& operator=(const McpServer&) = delete;

    mcp::Server& protocol() { return *server_; }
    App& app() const { return *app_; }
    Client& client() const { return *client_; }
    const std::string& clientID() const;

    // A fresh per-call context copied from the server's.
    std::unique_ptr<ToolApp> toolApp() const;
    // This server's last use of the capture, now.
    void touched(const std::string& captureID);
    // Whether the grace a radio holds after a tune came from this server's own last touch.
    bool ownGrace(const v1::GetStateResponse& state, const std::string& deviceID) const;

    // Closes the daemon connection (ending the presence stream), then waits for the presence task.
    void close();

private:
    McpServer(App& app, std::shared_ptr<Client> client);
    void keepPresence(std::stop_token stop, Context ctx);

    App* app_;
    std::shared_ptr<Client> client_;
    std::unique_ptr<mcp::Server> server_;
    mutable std::mutex recentMu_;
    std::map<std::string, std::chrono::system_clock::time_point> recent_;
    std::jthread presence_;
    bool closed_ = false;
};

// The touches and the grace rule without a server: a capture's last interactive write and this
// server's touch of it agree within 3 s.
bool graceIsOwn(const v1::GetStateResponse& state, const std::string& deviceID,
                const std::map<std::string, std::chrono::system_clock::time_point>& recent);

// Registers the catalogue on the server (McpTools.cpp).
void registerTools(McpServer& server);

// The in-process form for the assistant worker: kind "mcp", label "assistant", standard output
// discarded, standard error the given writer. The close function is the server's close.
struct AssistantToolServer {
    std::unique_ptr<App> app;
    std::unique_ptr<std::ostream> discard;
    std::unique_ptr<McpServer> server;
    std::function<void()> close;
};
Result<AssistantToolServer> NewAssistantToolServer(const Context& ctx, const std::string& socketPath,
                                                   ui::LookupEnv lookupEnv, std::ostream& errors);

// Serves MCP on standard input and output until end of input or cancellation.
MaybeError runMCP(const Context& ctx, App& app);

} // namespace corvane::tools::cli
