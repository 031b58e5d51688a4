#pragma once

#include "internal/assistant/Http.hpp"
#include "internal/assistant/Model.hpp"

#include <memory>
#include <string>

namespace corvane::tools::assistant {

inline constexpr int kAnthropicMaxTokens = 4096;
inline constexpr std::chrono::milliseconds kModelCallTimeout{180000};
inline constexpr size_t kMaxResponseBytes = 8388608;

// The Messages API client.
class Anthropic : public Model {
public:
    std::string key;
    std::string endpoint;
    std::string model;
    std::shared_ptr<HttpClient> http; // null: a fresh one per call

    Result<Response> respond(const Context& ctx, const std::string& system, const std::vector<ToolDef>& tools,
                             const std::vector<Message>& transcript) override;
};

// The request body, keys in order.
std::string messagesRequest(const std::string& model, const std::string& system,
                            const std::vector<ToolDef>& tools, const std::vector<Message>& transcript);
// The body of a 200 answer; a provider error when it is not the Messages API's JSON.
Result<Response> messagesResponse(const std::string& body, const std::string& key);
// The error of any other status.
Error anthropicStatusError(const HttpResponse& response, const std::string& key);

// Shared by both clients: the exchange, with the send failures worded.
Result<HttpResponse> exchange(const Context& ctx, const std::shared_ptr<HttpClient>& http,
                              HttpRequest request, const std::string& key);
// Whether the status is a redirect: the key is not sent on.
Error redirectedError(const HttpResponse& response, const std::string& key);

} // namespace corvane::tools::assistant
