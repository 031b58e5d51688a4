/*
 * Turns a tool's result into the JSON of a tools/call answer and matches URIs against resource
 * templates.
 */
#include "internal/mcp/Tool.hpp"

namespace corvane::tools::mcp {

ToolResult ToolResult::failure(std::string text) {
    ToolResult r;
    r.isError = true;
    r.content.push_back(Content{"text", std::move(text), "", ""});
    return r;
}

Json ToolResult::toJSON() const {
    Json blocks = Json::array();
    for (const Content& c : content) {
        // Any type other than "image" goes out as text.
        if (c.type == "image") {
            blocks.push_back({{"type", "image"}, {"data", c.data}, {"mimeType", c.mimeType}});
        } else {
            blocks.push_back({{"type", "text"}, {"text", c.text}});
        }
    }
    Json out = {{"content", std::move(blocks)}};
    if (isError) {
        out["isError"] = true;
    }
    return out;
}

std::optional<std::string> ResourceTemplate::match(const std::string& uri) const {
    const size_t brace = uriTemplate.find('{');
    // A template without a variable fits only the identical URI. Its value is then an empty
    // string, which differs from no match.
    if (brace == std::string::npos) {
        return uri == uriTemplate ? std::optional<std::string>("") : std::nullopt;
    }
    const std::string prefix = uriTemplate.substr(0, brace);
    if (uri.size() <= prefix.size() || uri.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    return uri.substr(prefix.size());
}

} // namespace corvane::tools::mcp
