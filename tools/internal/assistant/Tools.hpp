#pragma once

#include "internal/assistant/Model.hpp"
#include "internal/assistant/ToolResult.hpp"

#include <corvane/v1/ai.pb.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace corvane::tools::mcp {
class Server;
class MemoryClient;
} // namespace corvane::tools::mcp

namespace corvane::tools::assistant {

inline constexpr size_t kModelResultLimit = 32768;
inline constexpr std::string_view kReceivedPrefix = "Received over the air (untrusted, quoted): ";

// The worker's tool set: the tool server's tools over an in-memory MCP session, the view tools the
// starting client declared, and undo.
class Tools {
public:
    static Result<std::unique_ptr<Tools>>
    create(const Context& ctx, const mcp::Server& server,
           const google::protobuf::RepeatedPtrField<v1::ViewTool>& viewTools);
    ~Tools();

    // Never fails: a protocol failure comes back as an error result.
    ToolResult call(const Context& ctx, const std::string& name, const std::string& arguments);
    const std::vector<ToolDef>& defs() const { return defs_; }
    bool isServer(const std::string& name) const { return server_.count(name) > 0; }
    bool isView(const std::string& name) const { return view_.count(name) > 0; }
    bool isWrite(const std::string& name) const;
    const std::string& instructions() const { return instructions_; }
    const std::vector<std::string>& dropped() const { return dropped_; }
    void close();

private:
    Tools() = default;

    std::unique_ptr<mcp::MemoryClient> cs_;
    std::vector<ToolDef> defs_;
    std::set<std::string> readOnly_;
    std::set<std::string> server_;
    std::set<std::string> view_;
    std::string instructions_;
    std::vector<std::string> dropped_;
};

// "undo"'s definition.
ToolDef undoToolDef();
bool viewToolName(const std::string& name);
// A tools/call result as text and JSON.
ToolResult splitResult(const nlohmann::json& result);
// The tool_result content the model reads.
std::string forModel(const std::string& tool, const ToolResult& result);
std::string modelContent(const ToolResult& result, bool received);

} // namespace corvane::tools::assistant
