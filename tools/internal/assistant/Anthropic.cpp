/*
 * Talks to the Messages API: Anthropic::respond checks the endpoint, writes the request as JSON
 * text, sends it through exchange and turns a 200 into a Response and other statuses into an
 * Error. A 200 body first goes through readOnce, which parses piece by piece; only when that gives
 * up does messagesResponse parse the body whole, mostly to word the error. Nothing is remembered
 * between calls, so each request carries the full transcript. The key travels along to
 * providerError wherever an error is worded.
 */
#include "internal/assistant/Anthropic.hpp"

#include "internal/assistant/Json.hpp"

namespace corvane::tools::assistant {

namespace {

// The prompt cache marker. It covers the request up to and including the block that carries it, so
// one on the last tool and one on the system text are enough.
const char* kEphemeral = "{\"type\":\"ephemeral\"}";

// Token counts are informative, so a bad one never fails the answer: 12 is read as 12, while a
// missing, negative, fractional or quoted count gives 0.
uint64_t count(const nlohmann::json& usage, const char* key) {
    const auto it = usage.find(key);
    return it != usage.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
}

// The answer in one reading, as messagesResponse would give it: the raw members are split out, and
// each member is parsed once on its own (content block by block, a tool use's input checked and kept
// as written) instead of the whole body first. None when anything is off; the whole body is then
// parsed for the error, as it says which.
std::optional<Response> readOnce(std::string_view body) {
    const auto members = rawMembers(body);
    if (!members) {
        return std::nullopt;
    }
    const std::string_view content = rawMember(*members, "content");
    Response r;
    nlohmann::json stopReason;
    nlohmann::json usage;
    try {
        for (const auto& [name, value] : *members) {
            if (name == "content") {
                // Compares addresses, not text, since two members could hold the same text. In
                // {"content":A,"content":B} the view found above is B's, so A is only checked for
                // syntax and B is decoded.
                if (value.data() != content.data()) {
                    // An earlier member of the same name is only checked, as a parser keeps the last.
                    if (!nlohmann::json::accept(value)) {
                        return std::nullopt;
                    }
                    continue;
                }
                auto blocks = decodeBlocks(value, RawText::checked);
                if (!blocks) {
                    return std::nullopt;
                }
                r.content = std::move(*blocks);
            } else if (name == "stop_reason") {
                // A repeated stop_reason or usage overwrites the earlier one, so here too the last
                // one counts.
                stopReason = nlohmann::json::parse(value);
            } else if (name == "usage") {
                usage = nlohmann::json::parse(value);
            } else if (!nlohmann::json::accept(value)) {
                // Members that are not used, such as an id, must still be valid JSON; otherwise a
                // broken body would pass as a good answer.
                return std::nullopt;
            }
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A null or absent stop_reason is no error and leaves the field as it was constructed. The
    // same goes for usage below.
    if (stopReason.is_string()) {
        r.stopReason = stopReason.get<std::string>();
    }
    if (usage.is_object()) {
        r.usage.inputTokens = count(usage, "input_tokens");
        r.usage.outputTokens = count(usage, "output_tokens");
        r.usage.cacheCreationInputTokens = count(usage, "cache_creation_input_tokens");
        r.usage.cacheReadInputTokens = count(usage, "cache_read_input_tokens");
    }
    return r;
}

} // namespace

// The body is put together as text, which fixes the order of the keys and lets each tool's schema
// go in exactly as it was given.
std::string messagesRequest(const std::string& model, const std::string& system,
                            const std::vector<ToolDef>& tools, const std::vector<Message>& transcript) {
    std::string out = "{\"model\":";
    // appendString has to supply the quotes and the escaping, as the literals around it have none.
    appendString(out, model);
    out += ",\"max_tokens\":" + std::to_string(kAnthropicMaxTokens);
    out += ",\"system\":[{\"type\":\"text\",\"text\":";
    appendString(out, system);
    out += ",\"cache_control\":";
    out += kEphemeral;
    out += "}]";
    // Without tools the key is left out altogether instead of being sent as an empty list.
    if (!tools.empty()) {
        out += ",\"tools\":[";
        for (size_t i = 0; i < tools.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            out += "{\"name\":";
            appendString(out, tools[i].name);
            out += ",\"description\":";
            appendString(out, tools[i].description);
            out += ",\"input_schema\":";
            // A schema is pasted in unparsed, so it must already be valid JSON. A tool without one
            // is declared as taking any object.
            out += tools[i].inputSchema.empty() ? "{\"type\":\"object\"}" : tools[i].inputSchema;
            // With three tools only i = 2 gets the marker, which then covers the two before it as
            // well.
            if (i + 1 == tools.size()) {
                out += ",\"cache_control\":";
                out += kEphemeral;
            }
            out += '}';
        }
        out += ']';
    }
    out += ",\"messages\":";
    out += encodeMessages(transcript);
    out += '}';
    return out;
}

Result<Response> messagesResponse(const std::string& body, const std::string& key) {
    if (auto r = readOnce(body)) {
        return std::move(*r);
    }
    const std::string prefix = "the response is not the Messages API's JSON: ";
    nlohmann::json doc;
    try {
        // Parsed for its exception text, which says where the JSON breaks; readOnce only reports
        // that something was off.
        doc = nlohmann::json::parse(body);
    } catch (const std::exception& e) {
        return providerError("PROVIDER_UNAVAILABLE", prefix + e.what(), key);
    }
    if (!doc.is_object()) {
        return providerError("PROVIDER_UNAVAILABLE", prefix + "not an object", key);
    }
    Response r;
    const auto members = rawMembers(body);
    // The content is decoded from its raw text and not from doc, as in readOnce. A body without
    // content gives an empty view and a Response without blocks, not an error.
    const std::string_view content = members ? rawMember(*members, "content") : std::string_view();
    if (!content.empty()) {
        // No RawText::checked here: the parse above has already accepted the whole body.
        auto blocks = decodeBlocks(content);
        if (!blocks) {
            return providerError("PROVIDER_UNAVAILABLE", prefix + "its content is not a list of blocks", key);
        }
        r.content = std::move(*blocks);
    }
    if (const auto it = doc.find("stop_reason"); it != doc.end() && it->is_string()) {
        r.stopReason = it->get<std::string>();
    }
    if (const auto it = doc.find("usage"); it != doc.end() && it->is_object()) {
        r.usage.inputTokens = count(*it, "input_tokens");
        r.usage.outputTokens = count(*it, "output_tokens");
        r.usage.cacheCreationInputTokens = count(*it, "cache_creation_input_tokens");
        r.usage.cacheReadInputTokens = count(*it, "cache_read_input_tokens");
    }
    return r;
}

Error redirectedError(const HttpResponse& response, const std::string& key) {
    return providerError("PROVIDER_UNAVAILABLE",
                         "redirected, and the key is not sent on: " + response.statusLine, key);
}

// Sorts a failed answer into a rejected credential, a refusal by the provider, or an unavailable
// provider. The tests run from the specific to the general, so their order matters.
Error anthropicStatusError(const HttpResponse& response, const std::string& key) {
    std::string type;
    std::string message;
    try {
        const auto doc = nlohmann::json::parse(response.body);
        // at throws when there is no error member. The empty catch below then leaves type and
        // message blank, and the status alone decides.
        const auto& err = doc.at("error");
        if (err.contains("type") && err["type"].is_string()) {
            type = err["type"].get<std::string>();
        }
        if (err.contains("message") && err["message"].is_string()) {
            message = err["message"].get<std::string>();
        }
    } catch (const std::exception&) {
    }
    // A message of nothing but white space counts as missing, and the status line stands in for
    // it.
    if (collapseSpace(message).empty()) {
        message = response.statusLine;
    }
    const int s = response.status;
    if (s == 401 || s == 403) {
        return providerError("CREDENTIAL_REJECTED", message, key);
    }
    // An overloaded_error counts as a refusal whatever its status. A 400 does so only when its
    // message is about billing; other invalid requests fall through to PROVIDER_UNAVAILABLE.
    if (s == 429 || s == 529 || type == "overloaded_error" ||
        (s == 400 && type == "invalid_request_error" && mentionsBilling(message))) {
        return providerError("PROVIDER_REFUSED", message, key);
    }
    // What is left after this is 300 to 399, a redirect, which gets its own wording.
    if (s < 300 || s > 399) {
        return providerError("PROVIDER_UNAVAILABLE", response.statusLine + ": " + message, key);
    }
    return redirectedError(response, key);
}

Result<HttpResponse> exchange(const Context& ctx, const std::shared_ptr<HttpClient>& http,
                              HttpRequest request, const std::string& key) {
    std::shared_ptr<HttpClient> client = http ? http : std::make_shared<DefaultHttpClient>();
    auto sent = client->send(ctx, request);
    if (!sent) {
        // A stop can surface as some other transport error, so the token is asked too; a run the
        // user ended is not blamed on the provider.
        if (isCancellation(sent.error()) || ctx.stopToken().stop_requested()) {
            return Error::cancelled();
        }
        return providerError("PROVIDER_UNAVAILABLE", sent.error().message(), key);
    }
    return sent;
}

Result<Response> Anthropic::respond(const Context& ctx, const std::string& system,
                                    const std::vector<ToolDef>& tools,
                                    const std::vector<Message>& transcript) {
    // Comes before the request is built, so the key is never put into a request for an endpoint
    // that fails the check.
    if (auto bad = checkEndpoint(endpoint)) {
        return *bad;
    }
    HttpRequest req;
    req.url = baseAddress(endpoint, kAnthropicHost) + "/v1/messages";
    req.body = messagesRequest(model, system, tools, transcript);
    req.headers = {
        {"content-type", "application/json"}, {"x-api-key", key}, {"anthropic-version", "2023-06-01"}};
    req.timeout = kModelCallTimeout;
    // DefaultHttpClient cuts a longer body at this size and still returns it; the cut JSON then
    // fails in messagesResponse.
    req.maxBodyBytes = kMaxResponseBytes;
    auto sent = exchange(ctx, http, std::move(req), key);
    if (!sent) {
        return sent.error();
    }
    // Exactly 200: any other status, even another 2xx, is treated as an error.
    if (sent->status == 200) {
        return messagesResponse(sent->body, key);
    }
    return anthropicStatusError(*sent, key);
}

} // namespace corvane::tools::assistant
