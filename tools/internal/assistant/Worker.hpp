#pragma once

#include "common/ThreadStart.hpp"
#include "internal/assistant/Http.hpp"
#include "pkg/corvane/base/Context.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <corvane/v1/ai.pb.h>

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace corvane::tools::mcp {
class Server;
}

namespace corvane::tools::assistant {

// The tool server built in process for a socket, and the function that closes it.
struct ToolServer {
    const mcp::Server* server = nullptr;
    std::function<void()> close;
};
using ToolServerFunc = std::function<Result<ToolServer>(const Context&, const std::string& socketPath)>;

// The worker's own calls to the daemon: usage reports and decoder names.
class DaemonLink {
public:
    virtual ~DaemonLink() = default;
    virtual MaybeError reportUsage(const Context& ctx, const corvane::v1::UsageReport& report) = 0;
    // The canonical name of a decoder name or alias; an unknown name resolves to itself.
    virtual Result<std::string> resolveDecoder(const Context& ctx, const std::string& name) = 0;
    virtual void close() = 0;
};
// Dials corvaned on the socket as client kind "mcp" with the label "assistant".
Result<std::unique_ptr<DaemonLink>> dialDaemonLink(const Context& ctx, const std::string& socketPath);

using LookupEnvFunc = std::function<std::optional<std::string>(const std::string&)>;

struct WorkerOptions {
    int stdinFd = 0;
    int stdoutFd = 1;
    std::ostream* stderrStream = nullptr; // null: log lines are dropped
    LookupEnvFunc lookupEnv;              // null: the process environment
    ToolServerFunc newToolServer;
    std::string conversation;
    std::shared_ptr<HttpClient> http;
    // null: dialDaemonLink.
    std::function<Result<std::unique_ptr<DaemonLink>>(const Context&, const std::string&)> dial;
    // The worker's threads start through this (empty: plain threads; tests refuse them).
    common::JThreadStart threadStart;
};

// The whole life of one assistant worker process.
MaybeError runWorker(const Context& ctx, const WorkerOptions& options);

// The reply turn's id: "t<n>" gives "t<n+1>", anything else gets "-a".
std::string replyTurnID(const std::string& userTurnID);
// The system prompt for a mode and the tool server's instructions.
std::string systemPrompt(corvane::v1::ApprovalMode mode, const std::string& instructions);

} // namespace corvane::tools::assistant
