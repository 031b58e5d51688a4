#pragma once

#include "internal/cli/McpServer.hpp"
#include "internal/mcp/Tool.hpp"

#include <functional>
#include <string>

namespace corvane::tools::cli {

// The five paragraphs every client receives at initialisation.
const std::string& mcpInstructions();

// One group of the catalogue each, registered in this order by registerTools.
void registerControlTools(McpServer& server);
void registerReferenceTools(McpServer& server);
void registerDeviceTools(McpServer& server);
void registerRecordingTools(McpServer& server);

// Registers one tool whose handler runs with the server.
using ToolRun = std::function<mcp::ToolResult(McpServer&, const Context&, const mcp::Json& arguments)>;
void addTool(McpServer& server, std::string name, mcp::Hints hints, std::string description,
             mcp::Fields fields, ToolRun run);

// The text of an argument, empty when it was left out.
std::string textArg(const mcp::Json& args, const char* key);
bool flagArg(const mcp::Json& args, const char* key);
// The buffers of a call: standard output, then standard error.
std::string callText(const ToolApp& t);

} // namespace corvane::tools::cli
