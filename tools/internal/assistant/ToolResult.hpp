#pragma once

#include <string>

namespace corvane::tools::assistant {

// A tool's answer: what the verb would print, the JSON of what the daemon did, and whether it failed.
struct ToolResult {
    std::string text;
    std::string json;
    bool isError = false;

    // The text without trailing newlines, a newline and the JSON, trimmed.
    std::string forModel() const;
};

} // namespace corvane::tools::assistant
