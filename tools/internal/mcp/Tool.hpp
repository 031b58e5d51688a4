#pragma once

#include "internal/mcp/Schema.hpp"
#include "pkg/corvane/base/Context.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::mcp {

// One block of a tool's answer: text, or an image as base64 data with its MIME type.
struct Content {
    std::string type = "text";
    std::string text;
    std::string data;
    std::string mimeType;
};

// A call-tool result: blocks, flagged when they hold the tool's failure.
struct ToolResult {
    std::vector<Content> content;
    bool isError = false;

    static ToolResult failure(std::string text);
    Json toJSON() const;
};

// The tool annotations: read-only, changing, destroying, or reaching outside the radio.
enum class Hints { Read, Change, Destroy, Outside };

// Runs one call on a worker; the context ends when the client cancels the call or goes away.
using ToolHandler = std::function<ToolResult(const Context&, const Json& arguments)>;

struct Tool {
    std::string name;
    std::string description;
    Fields fields;
    // The input schema; derived from fields when left empty.
    Json inputSchema;
    Hints hints = Hints::Read;
    ToolHandler handler;
    // The longest the call may take for these arguments, in seconds, for progress notices; 0: none.
    std::function<double(const Json& arguments)> bound;
};

// What a resource read found: the text, or a failure; neither means nothing is there.
struct ResourceText {
    std::optional<std::string> text;
    std::string failure;
};

struct ResourceTemplate {
    std::string uriTemplate; // "corv://scans/{scan_id}": one variable, last; the reader checks its value
    std::string name;
    std::string title;
    std::string description;
    std::string mimeType = "application/json";
    std::function<ResourceText(const Context&, const std::string& uri)> read;

    // The variable's value when the URI fits the template; none otherwise.
    std::optional<std::string> match(const std::string& uri) const;
};

} // namespace corvane::tools::mcp
