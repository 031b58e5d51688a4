/*
 * Turns a system prompt, tool definitions and a transcript into one chat completions request,
 * sends it, and turns the answer back into text and tool_use blocks. respond drives the path:
 * chatRequest builds the body through toChat, exchange sends it, then fromChat reads a 200 and
 * openaiStatusError classifies other statuses. arguments and toolInput are a pair, so tool
 * arguments that are not a JSON object survive the trip into the transcript and back out.
 * legacyMaxTokens, shared by the process, picks the name of the token limit field; a refusal of
 * the newer name sets it and repeats the request once.
 */
#include "internal/assistant/OpenAI.hpp"

#include "internal/assistant/Anthropic.hpp"
#include "internal/assistant/Json.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <sys/random.h>

#include <cstdio>

namespace corvane::tools::assistant {

std::atomic<bool> OpenAI::legacyMaxTokens{false};

namespace {

// Doubles as a marker: isMaxTokensRefused recognises the refusal by comparing with this exact
// text, so no other TextError may carry it.
constexpr const char* kMaxTokensRefused = "the endpoint refused max_completion_tokens";

// A null content pointer writes JSON null, while a pointer to an empty string writes an empty
// string. toolCalls is already serialised JSON and is pasted between the brackets as it is. An
// empty toolCalls or toolCallID leaves its key out altogether.
std::string chatMessage(const std::string& role, const std::string* content, const std::string& toolCalls,
                        const std::string& toolCallID) {
    std::string out = "{\"role\":";
    appendString(out, role);
    out += ",\"content\":";
    if (content == nullptr) {
        out += "null";
    } else {
        appendString(out, *content);
    }
    if (!toolCalls.empty()) {
        out += ",\"tool_calls\":[" + toolCalls + "]";
    }
    if (!toolCallID.empty()) {
        out += ",\"tool_call_id\":";
        appendString(out, toolCallID);
    }
    out += '}';
    return out;
}

// The blank line goes only between two non-empty pieces, so "a", "" and "b" give a and b with one
// gap, and none at the start.
void appendText(std::string& to, const std::string& text) {
    if (!to.empty() && !text.empty()) {
        to += "\n\n";
    }
    to += text;
}

// Accepts content as a plain string or as an array of typed parts, whose text is joined and whose
// other kinds are dropped. Null and other shapes give an empty string, which fromChat treats as no
// text.
std::string contentText(const nlohmann::json& content) {
    if (content.is_string()) {
        return content.get<std::string>();
    }
    std::string out;
    if (content.is_array()) {
        for (const auto& p : content) {
            if (!p.is_object()) {
                continue;
            }
            const auto type = p.value("type", std::string());
            if ((type == "text" || type == "output_text") && p.contains("text") && p["text"].is_string()) {
                appendText(out, p["text"].get<std::string>());
            }
        }
    }
    return out;
}

// A missing, negative, fractional or non-numeric count reads as 0, so odd usage data does not fail
// an otherwise readable answer.
uint64_t usageCount(const nlohmann::json& obj, const char* key) {
    if (!obj.is_object()) {
        return 0;
    }
    const auto it = obj.find(key);
    return it != obj.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
}

// Gives an empty string for a non-object obj, a missing key and a value that is not a string, so
// callers can look into null without checking its shape first.
std::string text(const nlohmann::json& obj, const char* key) {
    if (!obj.is_object()) {
        return {};
    }
    const auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

// Undoes toolInput: input that is a JSON string is unwrapped to the text it holds, and other input
// goes out unchanged.
std::string arguments(const std::string& input) {
    if (input.empty()) {
        return "{}";
    }
    try {
        const auto v = nlohmann::json::parse(input);
        if (v.is_string()) {
            return v.get<std::string>();
        }
    } catch (const std::exception&) {
    }
    return input;
}

// Arguments that do not parse as an object are kept as a JSON string, so the input is valid JSON
// either way. {"a":1} passes unchanged; [1] becomes the string "[1]", which arguments later
// unwraps to [1].
std::string toolInput(const std::string& args) {
    if (TrimSpace(args).empty()) {
        return "{}";
    }
    try {
        if (nlohmann::json::parse(args).is_object()) {
            return args;
        }
    } catch (const std::exception&) {
    }
    return jsonString(args);
}

std::string callID(const std::string& given) {
    if (!given.empty()) {
        return given;
    }
    unsigned char bytes[8] = {0};
    size_t got = 0;
    // getrandom may return fewer bytes than asked for, so the loop goes on at the first unfilled
    // byte until all eight are in.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
        }
    }
    std::string out = "call_corv";
    char hex[3];
    for (const unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    return out;
}

// One message can become several: each tool_result turns into its own tool message, while text is
// gathered and emitted last. A user message with two results and a note gives tool, tool, user.
// The results thus stay directly behind the assistant message whose calls they answer, as the chat
// API requires.
Result<std::vector<std::string>> toChat(const Message& m) {
    std::vector<std::string> out;
    std::string joined;
    std::string calls;
    for (const auto& b : m.content) {
        if (b.type == "text") {
            appendText(joined, b.text);
        } else if (b.type == "tool_use") {
            if (!calls.empty()) {
                calls += ',';
            }
            calls += "{\"id\":";
            appendString(calls, b.id);
            calls += ",\"type\":\"function\",\"function\":{\"name\":";
            appendString(calls, b.name);
            calls += ",\"arguments\":";
            appendString(calls, arguments(b.input));
            calls += "}}";
        } else if (b.type == "tool_result") {
            // The tool message built here has no error field, so a failure is marked in the text
            // itself.
            const std::string content = b.isError ? "error: " + b.content : b.content;
            out.push_back(chatMessage("tool", &content, "", b.toolUseID));
        } else {
            return Error::text("the transcript has a " + Quote(b.type) +
                               " block, which the chat API has no form for");
        }
    }
    // An assistant message is emitted even without text, with null content, because its tool calls
    // need a message to sit in. A user message that held only results adds nothing more here.
    if (m.role == "assistant") {
        out.push_back(chatMessage("assistant", joined.empty() ? nullptr : &joined, calls, ""));
    } else if (!joined.empty()) {
        out.push_back(chatMessage("user", &joined, "", ""));
    }
    return out;
}

// Assembling the text directly fixes the key order, which a plain nlohmann::json object would
// sort. A block that toChat rejects fails the whole request before anything is sent.
Result<std::string> chatRequest(const std::string& model, const std::string& system,
                                const std::vector<ToolDef>& tools, const std::vector<Message>& transcript,
                                bool legacy) {
    std::string out = "{\"model\":";
    appendString(out, model);
    out += ",\"messages\":[";
    out += chatMessage("system", &system, "", "");
    for (const auto& m : transcript) {
        auto chat = toChat(m);
        if (!chat) {
            return chat.error();
        }
        for (const auto& c : *chat) {
            out += ',';
            out += c;
        }
    }
    out += ']';
    // tools and tool_choice are written together or not at all, since the API refuses tool_choice
    // without tools.
    if (!tools.empty()) {
        out += ",\"tools\":[";
        for (size_t i = 0; i < tools.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            out += "{\"type\":\"function\",\"function\":{\"name\":";
            appendString(out, tools[i].name);
            if (!tools[i].description.empty()) {
                out += ",\"description\":";
                appendString(out, tools[i].description);
            }
            out += ",\"parameters\":";
            // The schema is pasted in unescaped, so it must be valid JSON itself; an empty one is
            // replaced by a schema that accepts any object.
            out += tools[i].inputSchema.empty() ? "{\"type\":\"object\"}" : tools[i].inputSchema;
            out += "}}";
        }
        out += "],\"tool_choice\":\"auto\"";
    }
    out += legacy ? ",\"max_tokens\":" : ",\"max_completion_tokens\":";
    out += std::to_string(kOpenAIMaxTokens);
    out += ",\"stream\":false}";
    return out;
}

// Reads only the first choice. An unusable body or a lack of choices is an error, but a missing
// message or field inside the choice just reads as empty: a choice of {} gives a Response with no
// content and the stop reason end_turn.
Result<Response> fromChat(const std::string& body, const std::string& key) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(body);
    } catch (const std::exception& e) {
        return providerError("PROVIDER_UNAVAILABLE",
                             std::string("the response is not chat completions JSON: ") + e.what(), key);
    }
    // choices of a wrong type is reported as a malformed body. Absent, null or empty choices pass
    // on to the next check, whose error quotes the body.
    const auto it = doc.is_object() ? doc.find("choices") : doc.end();
    if (!doc.is_object() || (it != doc.end() && !it->is_array() && !it->is_null())) {
        return providerError("PROVIDER_UNAVAILABLE",
                             "the response is not chat completions JSON: not an object with choices", key);
    }
    if (it == doc.end() || !it->is_array() || it->empty()) {
        return providerError("PROVIDER_UNAVAILABLE", "the response has no choices: " + body, key);
    }
    const auto& choice = (*it)[0];
    // Read where it lies: the message holds the whole answer's text.
    static const nlohmann::json kNone;
    const nlohmann::json& message =
        choice.is_object() && choice.contains("message") ? choice["message"] : kNone;
    Response r;
    const std::string content =
        message.is_object() && message.contains("content") ? contentText(message["content"]) : "";
    if (!content.empty()) {
        r.content.push_back(textBlock(content));
    }
    const std::string refusal = text(message, "refusal");
    if (!refusal.empty()) {
        r.content.push_back(textBlock(refusal));
    }
    bool calls = false;
    if (message.is_object() && message.contains("tool_calls") && message["tool_calls"].is_array()) {
        for (const auto& call : message["tool_calls"]) {
            const nlohmann::json& fn = call.is_object() && call.contains("function") ? call["function"] : kNone;
            r.content.push_back(
                toolUseBlock(callID(text(call, "id")), text(fn, "name"), toolInput(text(fn, "arguments"))));
            calls = true;
        }
    }
    // The order matters: an answer cut off at the token limit reports max_tokens even when it
    // holds tool calls, whose arguments may be incomplete. A refusal likewise outranks tool calls.
    const std::string finish = text(choice, "finish_reason");
    if (finish == "length") {
        r.stopReason = "max_tokens";
    } else if (finish == "content_filter" || !refusal.empty()) {
        r.stopReason = "refusal";
    } else {
        r.stopReason = calls ? "tool_use" : "end_turn";
    }
    const nlohmann::json& usage = doc.contains("usage") ? doc["usage"] : kNone;
    const uint64_t p = usageCount(usage, "prompt_tokens");
    uint64_t k = usage.is_object() && usage.contains("prompt_tokens_details")
                     ? usageCount(usage["prompt_tokens_details"], "cached_tokens")
                     : 0;
    // The prompt count includes cached tokens, so they are split: 1000 prompt tokens with 800
    // cached give 200 input and 800 cache read. The cap keeps the unsigned subtraction below from
    // wrapping when a server reports more cached than prompt tokens.
    k = std::min(k, p);
    r.usage.inputTokens = p - k;
    r.usage.outputTokens = usageCount(usage, "completion_tokens");
    r.usage.cacheReadInputTokens = k;
    return r;
}

// The first matching test wins, so their order is part of the result. A 400 that mentions billing
// is PROVIDER_REFUSED even if its text also names max_completion_tokens, and respond then does not
// repeat the request.
Error openaiStatusError(const HttpResponse& response, const std::string& key, bool carriedNew) {
    std::string message;
    std::string type;
    std::string param;
    std::string code;
    try {
        const auto doc = nlohmann::json::parse(response.body);
        // at throws when there is no error member, so JSON without one is handled like a body that
        // is not JSON: the raw body becomes the message.
        const auto& err = doc.at("error");
        message = text(err, "message");
        type = text(err, "type");
        param = text(err, "param");
        code = text(err, "code");
    } catch (const std::exception&) {
        message = response.body;
    }
    if (collapseSpace(message).empty()) {
        message = response.statusLine;
    }
    const int s = response.status;
    if (s == 401 || s == 403) {
        return providerError("CREDENTIAL_REJECTED", message, key);
    }
    if (s == 429 || s >= 500 || code == "insufficient_quota" ||
        type.find("overloaded") != std::string::npos || code.find("overloaded") != std::string::npos ||
        (s == 400 && mentionsBilling(message))) {
        return providerError("PROVIDER_REFUSED", message, key);
    }
    // Needs carriedNew, so the repeated request, which names max_tokens, cannot produce the marker
    // again.
    if (s == 400 && carriedNew &&
        (param == "max_completion_tokens" || message.find("max_completion_tokens") != std::string::npos)) {
        return Error::text(kMaxTokensRefused);
    }
    // Statuses below 300 can arrive here too, as respond takes only 200 for success: a 204 becomes
    // PROVIDER_UNAVAILABLE. Only the 3xx range is left for redirectedError.
    if (s < 300 || s > 399) {
        return providerError("PROVIDER_UNAVAILABLE", response.statusLine + ": " + message, key);
    }
    return redirectedError(response, key);
}

bool isMaxTokensRefused(const Error& e) {
    const auto* t = std::get_if<TextError>(&e.kind());
    return t != nullptr && t->text == kMaxTokensRefused;
}

Result<Response> OpenAI::respond(const Context& ctx, const std::string& system,
                                 const std::vector<ToolDef>& tools, const std::vector<Message>& transcript) {
    if (auto bad = checkEndpoint(endpoint)) {
        return *bad;
    }
    // Builds the body afresh for each attempt, because the field name differs and the previous
    // body was moved into its request.
    const auto call = [&](bool legacy) -> Result<Response> {
        auto body = chatRequest(model, system, tools, transcript, legacy);
        if (!body) {
            return body.error();
        }
        HttpRequest req;
        req.url = baseAddress(endpoint, kOpenAIHost) + "/v1/chat/completions";
        req.body = std::move(*body);
        req.headers = {{"content-type", "application/json"}, {"authorization", "Bearer " + key}};
        req.timeout = kModelCallTimeout;
        req.maxBodyBytes = kMaxResponseBytes;
        auto sent = exchange(ctx, http, std::move(req), key);
        if (!sent) {
            return sent.error();
        }
        if (sent->status == 200) {
            return fromChat(sent->body, key);
        }
        return openaiStatusError(*sent, key, !legacy);
    };
    auto first = call(legacyMaxTokens.load());
    if (first || !isMaxTokensRefused(first.error())) {
        return first;
    }
    // Stored before the repeat, so the switch holds even if the second call fails for another
    // reason. Calls refused at the same moment store the same value, and each repeats its own
    // request.
    legacyMaxTokens.store(true);
    auto second = call(true);
    return second;
}

} // namespace corvane::tools::assistant
