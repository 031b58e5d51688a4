#pragma once

#include "internal/mcp/Tool.hpp"
#include "pkg/corvane/base/Error.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace google::protobuf {
class Message;
}

namespace corvane::tools::cli {

// A message in the proto3 JSON mapping on one line.
Result<std::string> protoJSON(const google::protobuf::Message& msg);
// The prose block (left out when empty after trailing newlines, else ending in one) and the JSON.
mcp::ToolResult jsonResult(const std::string& text, const std::string& json);
mcp::ToolResult protoResult(const google::protobuf::Message& msg, const std::string& text);

// One part of a composite: absent, JSON text, a wire message, or a plain value.
struct JSONText {
    std::string text;
};
using CompositePart =
    std::variant<std::monostate, JSONText, const google::protobuf::Message*, nlohmann::ordered_json>;
// A compact JSON object of the named parts in the order given; absent parts are null.
Result<std::string> composite(const std::vector<std::pair<std::string, CompositePart>>& parts);

// The failure as a person reads it from corv: an exit-status error keeps its message, a daemon
// error reads "message (target) [CODE]", anything else keeps its text.
std::string personFacing(const Error& err);
mcp::ToolResult toolError(const Error& err);
// A refusal or an argument check: the text as it is.
mcp::ToolResult toolFailure(const std::string& text);

} // namespace corvane::tools::cli
