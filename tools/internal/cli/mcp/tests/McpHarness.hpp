#pragma once

// The tool server on an in-process fake daemon, driven through an in-memory MCP client.

#include "internal/cli/mcp/McpServer.hpp"
#include "internal/mcp/MemoryTransport.hpp"

#include <chrono>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace corvane::tools::cli::testing {

template <class Fake> struct McpHarness {
    Fake& fake;
    std::ostringstream out, err;
    App app;
    std::unique_ptr<McpServer> server;
    std::unique_ptr<mcp::MemoryClient> client;

    explicit McpHarness(Fake& f) : fake(f) {
        app.Stdout = &out;
        app.Stderr = &err;
        app.Socket = fake.socketPath();
        app.clientKind = "mcp";
        app.clientLabel = "corv mcp";
        auto s = McpServer::create(Context(), app);
        if (!s.ok()) {
            throw std::runtime_error(s.error().message());
        }
        server = std::move(s.value());
        client = std::make_unique<mcp::MemoryClient>(server->protocol());
        client->initialize("test", "1");
    }
    ~McpHarness() {
        client->close();
        server->close();
    }

    // The tool's result; a protocol error or no answer throws.
    mcp::Json call(const std::string& tool, mcp::Json args) {
        auto r = client->callTool(tool, std::move(args), std::chrono::seconds(30));
        if (!r) {
            throw std::runtime_error("no answer from " + tool);
        }
        return *r;
    }
};

// The first text block of a result.
inline std::string firstText(const mcp::Json& result) {
    return result["content"][0]["text"].get<std::string>();
}

// The last text block of a result: the JSON, or a failure's text.
inline std::string lastText(const mcp::Json& result) {
    return result["content"].back()["text"].get<std::string>();
}

} // namespace corvane::tools::cli::testing
