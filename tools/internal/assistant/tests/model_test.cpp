#include "internal/assistant/Anthropic.hpp"
#include "internal/assistant/Json.hpp"
#include "internal/assistant/OpenAI.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace corvane::tools::assistant {
namespace {

std::string codeOf(const Error& e) {
    const auto* m = asModelError(e);
    return m ? m->code : "not a model error";
}
std::string messageOf(const Error& e) {
    const auto* m = asModelError(e);
    return m ? m->message : e.message();
}

TEST(EndpointRule, AllowsOnlyHttpsAndLoopbackHttp) {
    const std::string clear = "would send the key in the clear";
    const std::string notURL = "is not a URL";
    struct Case {
        std::string endpoint;
        std::string refusal; // empty: allowed
    };
    const Case cases[] = {
        {"", ""},
        {"https://api.example.com/v1", ""},
        {"HTTPS://gateway.example/", ""},
        {"http://localhost:11434", ""},
        {"http://127.0.0.1:8080/v1", ""},
        {"http://[::1]:9000", ""},
        {"http://192.168.1.20:11434", clear},
        {"http://127.0.0.2:8080", clear},
        {"ftp://localhost/models", clear},
        // A user part in front of the host: the host is evil.example.
        {"http://127.0.0.1@evil.example/", clear},
        {"http://localhost.evil.example/", clear},
        {"localhost:8080", notURL},
        {"::", notURL},
    };
    for (const auto& c : cases) {
        const auto e = checkEndpoint(c.endpoint);
        if (c.refusal.empty()) {
            EXPECT_FALSE(e.has_value()) << c.endpoint << ": " << (e ? messageOf(*e) : "");
            continue;
        }
        ASSERT_TRUE(e.has_value()) << c.endpoint;
        EXPECT_EQ(codeOf(*e), "PROVIDER_UNAVAILABLE") << c.endpoint;
        EXPECT_NE(messageOf(*e).find(c.refusal), std::string::npos) << c.endpoint << ": " << messageOf(*e);
    }
}

TEST(EndpointRule, MasksAPasswordInTheRefusal) {
    const auto e = checkEndpoint("http://user:hunter2@10.0.0.1/");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(messageOf(*e).find("hunter2"), std::string::npos) << messageOf(*e);
    EXPECT_NE(messageOf(*e).find("user"), std::string::npos);
}

TEST(ProviderError, CollapsesMasksAndCaps) {
    const std::string key = "sk-secret-123";
    struct Case {
        std::string message;
        std::string want;
    };
    const std::string e = std::string(kEllipsis);
    const Case cases[] = {
        {"  two\n\tlines   here ", "two lines here"},
        {"your key sk-secret-123 is bad", "your key " + e + " is bad"},
        {std::string(300, 'x'), std::string(300, 'x')},
        {std::string(400, 'x'), std::string(299, 'x') + e},
        // Code points, not bytes: 301 two-byte letters keep 299 of them.
        {[] {
             std::string s;
             for (int i = 0; i < 301; ++i) {
                 s += "\xC3\xA9";
             }
             return s;
         }(),
         [&] {
             std::string s;
             for (int i = 0; i < 299; ++i) {
                 s += "\xC3\xA9";
             }
             return s + e;
         }()},
    };
    for (const auto& c : cases) {
        const Error err = providerError("PROVIDER_REFUSED", c.message, key);
        EXPECT_EQ(codeOf(err), "PROVIDER_REFUSED");
        EXPECT_EQ(messageOf(err), c.want);
    }
    EXPECT_EQ(modelErrorText(*asModelError(providerError("INTERNAL", "x", ""))), "x [INTERNAL]");
}

TEST(BaseAddress, TrailingSlashesAndV1ReachTheSameAddress) {
    for (const std::string endpoint : {"https://gw.example", "https://gw.example/", "https://gw.example/v1",
                                       "https://gw.example/v1/", "https://gw.example//"}) {
        EXPECT_EQ(baseAddress(endpoint, kOpenAIHost), "https://gw.example") << endpoint;
    }
    EXPECT_EQ(baseAddress("", kAnthropicHost), std::string(kAnthropicHost));
}

TEST(Blocks, EncodeInOrderWithRawInputAndDecodeBack) {
    const Block use = toolUseBlock("toolu_1", "tune", "{\"f\":1.50e2, \"s\":\"\\u00e9\"}");
    const Block result = toolResultBlock("toolu_1", "ok", true);
    const Message m{"assistant", {textBlock("hi"), use, result}};
    const std::string line = encodeMessage(m);
    EXPECT_EQ(line,
              "{\"role\":\"assistant\",\"content\":[{\"type\":\"text\",\"text\":\"hi\"},"
              "{\"type\":\"tool_use\",\"id\":\"toolu_1\",\"name\":\"tune\",\"input\":{\"f\":1.50e2, "
              "\"s\":\"\\u00e9\"}},{\"type\":\"tool_result\",\"tool_use_id\":\"toolu_1\",\"content\":\"ok\","
              "\"is_error\":true}]}");
    const auto members = rawMembers(line);
    ASSERT_TRUE(members.has_value());
    const auto blocks = decodeBlocks(rawMember(*members, "content"));
    ASSERT_TRUE(blocks.has_value());
    EXPECT_EQ(*blocks, m.content);
}

TEST(Blocks, InvalidUTF8IsReplacedNotThrown) {
    const Block b = toolResultBlock("x", std::string("a\xFF") + "b");
    const std::string line = encodeMessage({"user", {b}});
    EXPECT_NE(line.find("a\xEF\xBF\xBD"
                        "b"),
              std::string::npos)
        << line;
    EXPECT_TRUE(nlohmann::json::accept(line));
}

TEST(AnthropicRequest, KeysInOrderAndCacheMarks) {
    const std::vector<ToolDef> tools = {{"get_state", "the state", "{\"type\":\"object\"}"},
                                        {"tune", "", "{\"type\":\"object\"}"}};
    const std::string body = messagesRequest("claude-x", "be brief", tools, {{"user", {textBlock("hi")}}});
    const auto doc = nlohmann::ordered_json::parse(body);
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc.items()) {
        keys.push_back(k);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"model", "max_tokens", "system", "tools", "messages"}));
    EXPECT_EQ(doc["max_tokens"], 4096);
    EXPECT_EQ(doc["system"][0]["cache_control"]["type"], "ephemeral");
    EXPECT_FALSE(doc["tools"][0].contains("cache_control"));
    EXPECT_EQ(doc["tools"][1]["cache_control"]["type"], "ephemeral");
    const auto none = nlohmann::json::parse(messagesRequest("m", "s", {}, {}));
    EXPECT_FALSE(none.contains("tools"));
}

TEST(AnthropicStatus, ErrorsByStatusTypeAndMessage) {
    const std::string key = "sk-ant-1";
    struct Case {
        int status;
        std::string body;
        std::string code;
        std::string message;
    };
    const auto err = [](const std::string& type, const std::string& msg) {
        return nlohmann::json{{"type", "error"}, {"error", {{"type", type}, {"message", msg}}}}.dump();
    };
    const Case cases[] = {
        {401, err("authentication_error", "invalid x-api-key"), "CREDENTIAL_REJECTED", "invalid x-api-key"},
        {403, err("permission_error", "no"), "CREDENTIAL_REJECTED", "no"},
        {429, err("rate_limit_error", "slow down"), "PROVIDER_REFUSED", "slow down"},
        {529, err("overloaded_error", "busy"), "PROVIDER_REFUSED", "busy"},
        {500, err("overloaded_error", "busy"), "PROVIDER_REFUSED", "busy"},
        {400, err("invalid_request_error", "Your credit balance is too low"), "PROVIDER_REFUSED",
         "Your credit balance is too low"},
        {400, err("invalid_request_error", "bad field"), "PROVIDER_UNAVAILABLE",
         "400 Bad Request: bad field"},
        {500, "<html>oops</html>", "PROVIDER_UNAVAILABLE",
         "500 Internal Server Error: 500 Internal Server Error"},
        {503, "", "PROVIDER_UNAVAILABLE", "503 Service Unavailable: 503 Service Unavailable"},
        {302, "", "PROVIDER_UNAVAILABLE", "redirected, and the key is not sent on: 302 Found"},
        {401, err("authentication_error", "key sk-ant-1 is wrong"), "CREDENTIAL_REJECTED",
         "key " + std::string(kEllipsis) + " is wrong"},
    };
    for (const auto& c : cases) {
        HttpResponse r{c.status, statusLine(c.status), "", c.body};
        const Error e = anthropicStatusError(r, key);
        EXPECT_EQ(codeOf(e), c.code) << c.status << " " << c.body;
        EXPECT_EQ(messageOf(e), c.message) << c.status << " " << c.body;
    }
}

TEST(AnthropicResponse, KeepsToolInputByteForByte) {
    const std::string body =
        R"({"id":"m","content":[{"type":"text","text":"ok"},{"type":"tool_use","id":"toolu_9","name":"tune","input":{"frequency": 446.16250, "x":"\u00e9"}}],"stop_reason":"tool_use","usage":{"input_tokens":10,"output_tokens":5,"cache_creation_input_tokens":3,"cache_read_input_tokens":2}})";
    auto r = messagesResponse(body, "");
    ASSERT_TRUE(r.ok()) << r.error().message();
    ASSERT_EQ(r->content.size(), 2u);
    EXPECT_EQ(r->content[1].input, R"({"frequency": 446.16250, "x":"\u00e9"})");
    EXPECT_EQ(r->stopReason, "tool_use");
    EXPECT_EQ(r->usage, (Usage{10, 5, 3, 2}));
    EXPECT_EQ(r->text(), "ok");
    auto bad = messagesResponse(std::string(100, '{'), "");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(messageOf(bad.error()).rfind("the response is not the Messages API's JSON: ", 0), 0u);
}

// The answer is read member by member; whatever it holds, the outcome is the one a parse of the whole
// body gives: the last of a repeated name, and the whole parse's own error for any fault anywhere.
TEST(AnthropicResponse, ReadsAsAWholeParseWould) {
    const std::string text = R"({"type":"text","text":"hi"})";
    struct Case {
        const char* name;
        std::string body;
        std::string stopReason; // when it decodes
        std::string text = {};
    };
    const std::vector<Case> decoding = {
        {"a repeated name keeps the last", R"({"stop_reason":"a","content":[],"stop_reason":"end_turn"})",
         "end_turn"},
        {"a nested member of no interest",
         R"( {"meta":{"a":[1,2,{"b":"}]\""}]},"content":[)" + text + R"(],"stop_reason":"end_turn"} )",
         "end_turn", "hi"},
        {"an escaped key", R"({"con\u0074ent":[)" + text + R"(],"stop_reason":"x"})", "x", "hi"},
    };
    for (const Case& c : decoding) {
        auto r = messagesResponse(c.body, "");
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
        EXPECT_EQ(r->stopReason, c.stopReason) << c.name;
        EXPECT_EQ(r->text(), c.text) << c.name;
    }
    const std::vector<Case> failing = {
        {"a tool input that is not JSON",
         R"({"content":[{"type":"tool_use","id":"t","name":"n","input":{"a":01}}]})", ""},
        {"ill-formed UTF-8 in a text", "{\"content\":[{\"type\":\"text\",\"text\":\"\xff\"}]}", ""},
        {"a fault in a member of no interest", R"({"content":[],"id":tru})", ""},
        {"a fault deep in one", R"({"meta":{"a":[1,]},"content":[]})", ""},
        {"a trailing comma", R"({"content":[],})", ""},
        {"a faulty earlier copy of the content", R"({"content":[1,],"content":[]})", ""},
        {"a faulty earlier copy of the usage", R"({"usage":{"input_tokens":1,},"usage":{}})", ""},
    };
    for (const Case& c : failing) {
        std::string whole;
        try {
            (void)nlohmann::json::parse(c.body);
        } catch (const std::exception& e) {
            whole = e.what();
        }
        ASSERT_FALSE(whole.empty()) << c.name << ": the case is well-formed";
        auto r = messagesResponse(c.body, "");
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(messageOf(r.error()), messageOf(providerError("PROVIDER_UNAVAILABLE",
                                                                "the response is not the Messages API's JSON: " +
                                                                    whole,
                                                                "")))
            << c.name;
    }
}

TEST(OpenAIStatus, ErrorsByStatusCodeAndParam) {
    struct Case {
        int status;
        std::string body;
        bool carriedNew;
        std::string code; // "retry" for the max-tokens refusal
        std::string message;
    };
    const auto err = [](const std::string& msg, const nlohmann::json& type, const nlohmann::json& param,
                        const nlohmann::json& code) {
        return nlohmann::json{{"error", {{"message", msg}, {"type", type}, {"param", param}, {"code", code}}}}
            .dump();
    };
    const Case cases[] = {
        {401, err("Incorrect API key", "invalid_request_error", nullptr, "invalid_api_key"), true,
         "CREDENTIAL_REJECTED", "Incorrect API key"},
        {503, "upstream down", true, "PROVIDER_REFUSED", "upstream down"},
        {500, "", true, "PROVIDER_REFUSED", "500 Internal Server Error"},
        {429, err("quota", "insufficient_quota", nullptr, "insufficient_quota"), true, "PROVIDER_REFUSED",
         "quota"},
        {400, err("busy", "server_overloaded", nullptr, 7), true, "PROVIDER_REFUSED", "busy"},
        {400, err("add billing details", "invalid_request_error", nullptr, nullptr), true, "PROVIDER_REFUSED",
         "add billing details"},
        {400, err("Unsupported parameter", "invalid_request_error", "max_completion_tokens", nullptr), true,
         "retry", ""},
        {400, err("'max_completion_tokens' is not supported", "invalid_request_error", nullptr, nullptr),
         true, "retry", ""},
        {400, err("Unsupported parameter", "invalid_request_error", "max_completion_tokens", nullptr), false,
         "PROVIDER_UNAVAILABLE", "400 Bad Request: Unsupported parameter"},
        {404, "not json", true, "PROVIDER_UNAVAILABLE", "404 Not Found: not json"},
        {307, "", true, "PROVIDER_UNAVAILABLE",
         "redirected, and the key is not sent on: 307 Temporary Redirect"},
    };
    for (const auto& c : cases) {
        HttpResponse r{c.status, statusLine(c.status), "", c.body};
        const Error e = openaiStatusError(r, "sk-unrelated", c.carriedNew);
        if (c.code == "retry") {
            EXPECT_TRUE(isMaxTokensRefused(e)) << c.body;
            continue;
        }
        EXPECT_FALSE(isMaxTokensRefused(e));
        EXPECT_EQ(codeOf(e), c.code) << c.status << " " << c.body;
        EXPECT_EQ(messageOf(e), c.message) << c.status << " " << c.body;
    }
}

TEST(OpenAITranslation, ToChat) {
    struct Case {
        Message message;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {{"assistant", {toolUseBlock("t1", "tune", "{\"frequency\":\"146.52\"}")}},
         {R"({"role":"assistant","content":null,"tool_calls":[{"id":"t1","type":"function","function":{"name":"tune","arguments":"{\"frequency\":\"146.52\"}"}}]})"}},
        {{"user", {toolResultBlock("a", "fine"), toolResultBlock("b", "busy", true), textBlock("and now?")}},
         {R"({"role":"tool","content":"fine","tool_call_id":"a"})",
          R"({"role":"tool","content":"error: busy","tool_call_id":"b"})",
          R"({"role":"user","content":"and now?"})"}},
        {{"assistant", {textBlock("one"), textBlock("two")}},
         {R"({"role":"assistant","content":"one\n\ntwo"})"}},
        {{"user", {toolResultBlock("a", "x")}}, {R"({"role":"tool","content":"x","tool_call_id":"a"})"}},
    };
    for (const auto& c : cases) {
        auto got = toChat(c.message);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(*got, c.want);
    }
    auto bad = toChat({"user", {[] {
                           Block b;
                           b.type = "image";
                           return b;
                       }()}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(),
              "the transcript has a \"image\" block, which the chat API has no form for");
}

TEST(OpenAITranslation, ArgumentsToolInputAndCallID) {
    const std::pair<std::string, std::string> args[] = {
        {"", "{}"}, {"{\"a\":1}", "{\"a\":1}"}, {"\"{\\\"a\\\":1}\"", "{\"a\":1}"}, {"[1,2]", "[1,2]"}};
    for (const auto& [input, want] : args) {
        EXPECT_EQ(arguments(input), want) << input;
    }
    const std::pair<std::string, std::string> inputs[] = {{"", "{}"},
                                                          {"  \n", "{}"},
                                                          {"{\"a\": 1}", "{\"a\": 1}"},
                                                          {"[1,2]", "\"[1,2]\""},
                                                          {"null", "\"null\""},
                                                          {"not json", "\"not json\""}};
    for (const auto& [given, want] : inputs) {
        EXPECT_EQ(toolInput(given), want) << given;
    }
    EXPECT_EQ(callID("call_abc"), "call_abc");
    const std::string made = callID("");
    ASSERT_EQ(made.size(), 25u);
    EXPECT_EQ(made.rfind("call_corv", 0), 0u);
    EXPECT_EQ(made.find_first_not_of("0123456789abcdef", 9), std::string::npos) << made;
    EXPECT_NE(callID(""), made);
}

TEST(OpenAITranslation, FromChat) {
    struct Case {
        std::string body;
        std::vector<Block> content;
        std::string stop;
        Usage usage;
    };
    const Case cases[] = {
        {R"({"choices":[{"message":{"content":"hi"},"finish_reason":"stop"}],"usage":{"prompt_tokens":100,"completion_tokens":7,"prompt_tokens_details":{"cached_tokens":150}}})",
         {textBlock("hi")},
         "end_turn",
         Usage{0, 7, 0, 100}},
        {R"({"choices":[{"message":{"content":null,"refusal":"I can't"},"finish_reason":"stop"}]})",
         {textBlock("I can't")},
         "refusal",
         {}},
        {R"({"choices":[{"message":{"content":[{"type":"text","text":"a"},{"type":"image"},{"type":"output_text","text":"b"}]},"finish_reason":"length"}]})",
         {textBlock("a\n\nb")},
         "max_tokens",
         {}},
        {R"({"choices":[{"message":{"tool_calls":[{"id":"c9","type":"function","function":{"name":"get_state","arguments":""}}]},"finish_reason":"tool_calls"}],"usage":{"prompt_tokens":40,"completion_tokens":2,"prompt_tokens_details":{"cached_tokens":30}}})",
         {toolUseBlock("c9", "get_state", "{}")},
         "tool_use",
         Usage{10, 2, 0, 30}},
        {R"({"choices":[{"message":{"content":"x"},"finish_reason":"content_filter"}]})",
         {textBlock("x")},
         "refusal",
         {}},
    };
    for (const auto& c : cases) {
        auto r = fromChat(c.body, "");
        ASSERT_TRUE(r.ok()) << c.body;
        EXPECT_EQ(r->content, c.content) << c.body;
        EXPECT_EQ(r->stopReason, c.stop) << c.body;
        EXPECT_EQ(r->usage, c.usage) << c.body;
    }
    auto empty = fromChat(R"({"choices":[]})", "");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(messageOf(empty.error()), "the response has no choices: {\"choices\":[]}");
    auto noID = fromChat(
        R"({"choices":[{"message":{"tool_calls":[{"function":{"name":"x","arguments":"[1,2]"}}]}}]})", "");
    ASSERT_TRUE(noID.ok());
    EXPECT_EQ(noID->content[0].id.size(), 25u);
    EXPECT_EQ(noID->content[0].input, "\"[1,2]\"");
}

TEST(OpenAIRequest, KeysInOrderAndTheLegacyLimit) {
    const std::vector<ToolDef> tools = {{"get_state", "", "{\"type\":\"object\"}"}};
    for (const bool legacy : {false, true}) {
        auto body = chatRequest("gpt-5", "sys", tools, {}, legacy);
        ASSERT_TRUE(body.ok());
        const auto doc = nlohmann::ordered_json::parse(*body);
        std::vector<std::string> keys;
        for (const auto& [k, v] : doc.items()) {
            keys.push_back(k);
        }
        const std::string limit = legacy ? "max_tokens" : "max_completion_tokens";
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"model", "messages", "tools", "tool_choice", limit, "stream"}));
        EXPECT_EQ(doc[limit], 16384);
        EXPECT_EQ(doc["stream"], false);
        EXPECT_FALSE(doc["tools"][0]["function"].contains("description"));
        EXPECT_EQ(doc["messages"][0], (nlohmann::ordered_json{{"role", "system"}, {"content", "sys"}}));
    }
    const auto none = nlohmann::json::parse(*chatRequest("m", "s", {}, {}, false));
    EXPECT_FALSE(none.contains("tools"));
    EXPECT_FALSE(none.contains("tool_choice"));
}

} // namespace
} // namespace corvane::tools::assistant
