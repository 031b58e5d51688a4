#pragma once

#include "internal/assistant/Http.hpp"
#include "internal/assistant/Model.hpp"

#include <atomic>
#include <memory>
#include <string>

namespace corvane::tools::assistant {

inline constexpr int kOpenAIMaxTokens = 16384;

// The chat completions client, at the provider's own address or any compatible server.
class OpenAI : public Model {
public:
    std::string key;
    std::string endpoint;
    std::string model;
    std::shared_ptr<HttpClient> http;

    Result<Response> respond(const Context& ctx, const std::string& system, const std::vector<ToolDef>& tools,
                             const std::vector<Message>& transcript) override;

    // Set once a server refused max_completion_tokens; shared by every call of the process.
    static std::atomic<bool> legacyMaxTokens;
};

// The request body, keys in order; an error for a block the chat API has no form for.
Result<std::string> chatRequest(const std::string& model, const std::string& system,
                                const std::vector<ToolDef>& tools, const std::vector<Message>& transcript,
                                bool legacy);
// One transcript message as chat messages (each the JSON text of one object).
Result<std::vector<std::string>> toChat(const Message& message);
// A tool use's arguments as the text the chat API takes.
std::string arguments(const std::string& input);
// The chat API's arguments text as a tool use's input.
std::string toolInput(const std::string& arguments);
// The server's id, or "call_corv" and 16 hexadecimal digits of random bytes.
std::string callID(const std::string& given);
// The answer's first choice as a Response; an error when the body is not chat completions JSON.
Result<Response> fromChat(const std::string& body, const std::string& key);
// The status error; carriedNew: the request named max_completion_tokens. isMaxTokensRefused says
// when it is the refusal of that field.
Error openaiStatusError(const HttpResponse& response, const std::string& key, bool carriedNew);
bool isMaxTokensRefused(const Error& e);

} // namespace corvane::tools::assistant
