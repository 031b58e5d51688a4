#pragma once

#include "pkg/corvane/base/Context.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools::assistant {

// One piece of a message: text, a tool use or a tool result. Input is raw JSON kept byte for byte.
struct Block {
    std::string type;
    std::string text;
    std::string id;
    std::string name;
    std::string input;
    std::string toolUseID;
    std::string content;
    bool isError = false;
    bool operator==(const Block&) const = default;
};

inline Block textBlock(std::string text) {
    Block b;
    b.type = "text";
    b.text = std::move(text);
    return b;
}
inline Block toolUseBlock(std::string id, std::string name, std::string input) {
    Block b;
    b.type = "tool_use";
    b.id = std::move(id);
    b.name = std::move(name);
    b.input = std::move(input);
    return b;
}
inline Block toolResultBlock(std::string toolUseID, std::string content, bool isError = false) {
    Block b;
    b.type = "tool_result";
    b.toolUseID = std::move(toolUseID);
    b.content = std::move(content);
    b.isError = isError;
    return b;
}

struct Message {
    std::string role;
    std::vector<Block> content;
    bool operator==(const Message&) const = default;
};

// A tool offered to the model; inputSchema is raw JSON.
struct ToolDef {
    std::string name;
    std::string description;
    std::string inputSchema;
};

struct Usage {
    uint64_t inputTokens = 0;
    uint64_t outputTokens = 0;
    uint64_t cacheCreationInputTokens = 0;
    uint64_t cacheReadInputTokens = 0;
    bool operator==(const Usage&) const = default;
};

struct Response {
    std::vector<Block> content;
    std::string stopReason;
    Usage usage;

    // The non-empty texts of the text blocks joined by "\n\n".
    std::string text() const;
    std::vector<Block> toolUses() const;
};

// A provider's operation set: one step of the conversation.
class Model {
public:
    virtual ~Model() = default;
    virtual Result<Response> respond(const Context& ctx, const std::string& system,
                                     const std::vector<ToolDef>& tools,
                                     const std::vector<Message>& transcript) = 0;
};

// A model that can be told how many responses a resumed transcript already holds.
class SkippingModel {
public:
    virtual ~SkippingModel() = default;
    virtual void skip(size_t n) = 0;
};

// The provider failures are daemon-style errors: a code word and a one-line message.
Error modelError(std::string code, std::string message);
// The code and message when the error is a provider failure; null otherwise.
const DaemonError* asModelError(const Error& e);
// "message [CODE]".
std::string modelErrorText(const DaemonError& e);

// The key and the "…" that stands for it in logs and failures.
inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
// Every occurrence of needle replaced; one searcher per text.
std::string replaceAll(std::string_view text, std::string_view needle, std::string_view with);
// Runs of white space collapsed to one blank, ends trimmed.
std::string collapseSpace(std::string_view text);
// At most max code points: the first max-1 and "…" when longer.
std::string capCodePoints(std::string_view text, size_t max);

// A provider error fit to show: white space collapsed, the key masked, capped at 300 code points.
Error providerError(std::string code, std::string_view message, std::string_view key);

// Whether an endpoint may carry a key: empty, https, or http to a loopback name.
MaybeError checkEndpoint(std::string_view endpoint);
// The endpoint's text with any password in it masked, for messages.
std::string maskedURL(std::string_view endpoint);
// The endpoint without trailing "/" and a final "/v1"; the default host when empty.
std::string baseAddress(std::string_view endpoint, std::string_view defaultHost);

inline constexpr std::string_view kAnthropicHost = "https://api.anthropic.com";
inline constexpr std::string_view kOpenAIHost = "https://api.openai.com";

// The status line: the code and its standard reason phrase ("302 Found").
std::string statusLine(int status);
// A lower-case message that speaks of credit or billing.
bool mentionsBilling(std::string_view message);

} // namespace corvane::tools::assistant
