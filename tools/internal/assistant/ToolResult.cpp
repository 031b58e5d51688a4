/*
 * Joins a tool's text and JSON into one string, without stray newlines when either is empty.
 */
#include "internal/assistant/ToolResult.hpp"

#include "pkg/corvane/base/Format.hpp"

namespace corvane::tools::assistant {

std::string ToolResult::forModel() const {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') {
        t.pop_back();
    }
    return std::string(TrimSpace(t + "\n" + json));
}

} // namespace corvane::tools::assistant
