// The provider clients against fake providers on loopback addresses: what they send, what they
// refuse to send, and how answers become responses or errors.
#include "internal/assistant/Anthropic.hpp"
#include "internal/assistant/OpenAI.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace corvane::tools::assistant {
namespace {

using J = nlohmann::json;

// One fake provider: records every request and answers with the handler given.
class FakeProvider {
public:
    struct Seen {
        std::string path;
        httplib::Headers headers;
        std::string body;
    };
    using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit FakeProvider(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>(),
                          const std::string& host = "127.0.0.1")
        : server_(std::move(server)) {
        const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
            Answer answer;
            {
                std::lock_guard lock(mu_);
                seen_.push_back({req.path, req.headers, req.body});
                answer = answer_;
            }
            if (answer) {
                answer(req, res);
            }
        };
        server_->Post(".*", handle);
        server_->Get(".*", handle);
        port_ = server_->bind_to_any_port(host);
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // A stop before the accept loop runs would be lost.
        while (!server_->is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~FakeProvider() {
        server_->stop();
        thread_.join();
    }
    void answer(Answer a) {
        std::lock_guard lock(mu_);
        answer_ = std::move(a);
    }
    std::vector<Seen> seen() {
        std::lock_guard lock(mu_);
        return seen_;
    }
    int port() const { return port_; }
    std::string url(const std::string& scheme = "http", const std::string& host = "127.0.0.1") const {
        return scheme + "://" + host + ":" + std::to_string(port_);
    }

private:
    std::unique_ptr<httplib::Server> server_;
    std::mutex mu_;
    std::vector<Seen> seen_;
    Answer answer_;
    int port_ = 0;
    std::thread thread_;
};

void replyJSON(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
}

const char* kMessagesAnswer =
    R"({"id":"msg_1","type":"message","role":"assistant","content":[{"type":"text","text":"Hello"}],"stop_reason":"end_turn","usage":{"input_tokens":12,"output_tokens":3,"cache_creation_input_tokens":0,"cache_read_input_tokens":9}})";
const char* kChatAnswer =
    R"({"choices":[{"message":{"role":"assistant","content":"Hi"},"finish_reason":"stop"}],"usage":{"prompt_tokens":5,"completion_tokens":1}})";

std::string replyCode(const Error& e) {
    const auto* m = asModelError(e);
    return m ? m->code : "not a model error: " + e.message();
}
std::string replyMessage(const Error& e) {
    const auto* m = asModelError(e);
    return m ? m->message : e.message();
}

const std::vector<Message> kHello = {{"user", {textBlock("hello")}}};
const std::vector<ToolDef> kTools = {{"get_state", "the state", "{\"type\":\"object\"}"},
                                     {"tune", "tune", "{\"type\":\"object\"}"}};

TEST(AnthropicClient, SendsTheMessagesRequest) {
    FakeProvider fake;
    fake.answer(
        [](const httplib::Request&, httplib::Response& res) { replyJSON(res, 200, kMessagesAnswer); });
    Anthropic a;
    a.key = "sk-ant-test";
    a.endpoint = fake.url() + "/v1/";
    a.model = "claude-test";
    auto r = a.respond(Context(), "be brief", kTools, kHello);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->text(), "Hello");
    EXPECT_EQ(r->usage, (Usage{12, 3, 0, 9}));
    const auto seen = fake.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/v1/messages");
    EXPECT_EQ(seen[0].headers.find("x-api-key")->second, "sk-ant-test");
    EXPECT_EQ(seen[0].headers.find("anthropic-version")->second, "2023-06-01");
    EXPECT_EQ(seen[0].headers.find("Content-Type")->second, "application/json");
    const auto body = nlohmann::ordered_json::parse(seen[0].body);
    std::vector<std::string> keys;
    for (const auto& [k, v] : body.items()) {
        keys.push_back(k);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"model", "max_tokens", "system", "tools", "messages"}));
    EXPECT_EQ(body["max_tokens"], 4096);
    EXPECT_EQ(body["system"][0]["cache_control"], (J{{"type", "ephemeral"}}));
    EXPECT_EQ(body["tools"][1]["cache_control"], (J{{"type", "ephemeral"}}));
    EXPECT_EQ(body["messages"][0]["content"][0]["text"], "hello");
}

TEST(AnthropicClient, StatusErrorsOverTheWire) {
    FakeProvider fake;
    Anthropic a;
    a.key = "sk-ant-test";
    a.endpoint = fake.url();
    struct Case {
        int status;
        std::string body;
        std::string code;
    };
    const Case cases[] = {
        {503, "", "PROVIDER_UNAVAILABLE"},
        {401, R"({"error":{"type":"authentication_error","message":"bad key sk-ant-test"}})",
         "CREDENTIAL_REJECTED"},
        {529, R"({"error":{"type":"overloaded_error","message":"Overloaded"}})", "PROVIDER_REFUSED"},
    };
    for (const auto& c : cases) {
        fake.answer(
            [&](const httplib::Request&, httplib::Response& res) { replyJSON(res, c.status, c.body); });
        auto r = a.respond(Context(), "s", {}, kHello);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(replyCode(r.error()), c.code) << c.status;
        EXPECT_EQ(replyMessage(r.error()).find("sk-ant-test"), std::string::npos);
    }
}

TEST(OpenAIClient, ARefusedTokenFieldFlipsTheProcessToMaxTokens) {
    OpenAI::legacyMaxTokens = false;
    FakeProvider fake;
    fake.answer([](const httplib::Request& req, httplib::Response& res) {
        if (req.body.find("max_completion_tokens") != std::string::npos) {
            replyJSON(
                res, 400,
                R"({"error":{"message":"Unsupported parameter: 'max_completion_tokens'","type":"invalid_request_error","param":"max_completion_tokens","code":null}})");
            return;
        }
        replyJSON(res, 200, kChatAnswer);
    });
    OpenAI o;
    o.key = "sk-oa";
    o.endpoint = fake.url();
    o.model = "llama3";
    auto first = o.respond(Context(), "s", kTools, kHello);
    ASSERT_TRUE(first.ok()) << first.error().message();
    EXPECT_EQ(first->text(), "Hi");
    auto second = o.respond(Context(), "s", kTools, kHello);
    ASSERT_TRUE(second.ok());
    const auto seen = fake.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].path, "/v1/chat/completions");
    EXPECT_EQ(seen[0].headers.find("Authorization")->second, "Bearer sk-oa");
    EXPECT_EQ(J::parse(seen[0].body)["max_completion_tokens"], 16384);
    for (size_t i = 1; i < 3; ++i) {
        const auto body = J::parse(seen[i].body);
        EXPECT_EQ(body["max_tokens"], 16384) << i;
        EXPECT_FALSE(body.contains("max_completion_tokens")) << i;
    }
    OpenAI::legacyMaxTokens = false;
}

TEST(OpenAIClient, ASecondRefusalIsShown) {
    OpenAI::legacyMaxTokens = false;
    FakeProvider fake;
    fake.answer([](const httplib::Request&, httplib::Response& res) {
        replyJSON(
            res, 400,
            R"({"error":{"message":"max_completion_tokens is not supported","param":"max_completion_tokens"}})");
    });
    OpenAI o;
    o.key = "sk-openai-test";
    o.endpoint = fake.url();
    auto r = o.respond(Context(), "s", {}, kHello);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(replyCode(r.error()), "PROVIDER_UNAVAILABLE");
    EXPECT_EQ(replyMessage(r.error()), "400 Bad Request: max_completion_tokens is not supported");
    EXPECT_EQ(fake.seen().size(), 2u);
    OpenAI::legacyMaxTokens = false;

    fake.answer([](const httplib::Request&, httplib::Response& res) { replyJSON(res, 503, "gateway busy"); });
    auto busy = o.respond(Context(), "s", {}, kHello);
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(replyCode(busy.error()), "PROVIDER_REFUSED");
}

TEST(ProviderClients, ARedirectIsNeverFollowed) {
    FakeProvider target;
    FakeProvider fake;
    const std::string to = target.url() + "/v1/messages";
    fake.answer([&](const httplib::Request&, httplib::Response& res) { res.set_redirect(to, 302); });
    Anthropic a;
    a.key = "sk-ant";
    a.endpoint = fake.url();
    auto r = a.respond(Context(), "s", {}, kHello);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(replyMessage(r.error()), "redirected, and the key is not sent on: 302 Found");
    EXPECT_TRUE(target.seen().empty());
    EXPECT_EQ(fake.seen().size(), 1u);
}

TEST(ProviderClients, OnlyTheFirst8MiBAreRead) {
    FakeProvider fake;
    // A valid answer whose text runs past the limit: the cut leaves it unterminated.
    const std::string head = R"({"content":[{"type":"text","text":")";
    const std::string tail = R"("}],"stop_reason":"end_turn","usage":{}})";
    const std::string body = head + std::string(8388609 - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(body.size(), 8388609u);
    fake.answer([&](const httplib::Request&, httplib::Response& res) { replyJSON(res, 200, body); });
    Anthropic a;
    a.key = "k";
    a.endpoint = fake.url();
    auto r = a.respond(Context(), "s", {}, kHello);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(replyCode(r.error()), "PROVIDER_UNAVAILABLE");
    EXPECT_EQ(replyMessage(r.error()).rfind("the response is not the Messages API's JSON", 0), 0u)
        << replyMessage(r.error());
}

TEST(ProviderClients, PlainHttpOffLoopbackSendsNothing) {
    FakeProvider other(std::make_unique<httplib::Server>(), "127.0.0.2");
    Anthropic a;
    a.key = "k";
    a.endpoint = other.url("http", "127.0.0.2");
    auto r = a.respond(Context(), "s", {}, kHello);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(replyCode(r.error()), "PROVIDER_UNAVAILABLE");
    EXPECT_NE(replyMessage(r.error()).find("would send the key in the clear"), std::string::npos);
    OpenAI o;
    o.key = "sk-openai-test";
    o.endpoint = a.endpoint;
    EXPECT_FALSE(o.respond(Context(), "s", {}, kHello).ok());
    EXPECT_TRUE(other.seen().empty());
}

TEST(ProviderClients, LoopbackHttpNeverGoesThroughAProxy) {
    FakeProvider proxy;
    FakeProvider fake;
    proxy.answer(
        [](const httplib::Request&, httplib::Response& res) { replyJSON(res, 200, kMessagesAnswer); });
    fake.answer(
        [](const httplib::Request&, httplib::Response& res) { replyJSON(res, 200, kMessagesAnswer); });
    ::setenv("http_proxy", proxy.url().c_str(), 1);
    ::setenv("HTTP_PROXY", proxy.url().c_str(), 1);
    ::setenv("ALL_PROXY", proxy.url().c_str(), 1);
    Anthropic a;
    a.key = "k";
    a.endpoint = fake.url();
    auto r = a.respond(Context(), "s", {}, kHello);
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("ALL_PROXY");
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_TRUE(proxy.seen().empty());
    EXPECT_EQ(fake.seen().size(), 1u);
}

TEST(ProviderClients, TheCallersStopComesBackAsACancellation) {
    // Outlives the fake: its handler may still be polling it until the fake's server stops.
    std::atomic<bool> release{false};
    FakeProvider fake;
    fake.answer([&](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 600 && !release.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        replyJSON(res, 200, kMessagesAnswer);
    });
    Anthropic a;
    a.key = "k";
    a.endpoint = fake.url();
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    auto r = a.respond(Context(stop.get_token()), "s", {}, kHello);
    stopper.join();
    release = true;
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(isCancellation(r.error())) << r.error().message();
}

class TLSProvider : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corv-tls-XXXXXX";
        dir_ = mkdtemp(tmpl);
        const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                                dir_ + "/key.pem -out " + dir_ + "/cert.pem >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(TLSProvider, TrustedOnlyWithItsCA) {
    auto server =
        std::make_unique<httplib::SSLServer>((dir_ + "/cert.pem").c_str(), (dir_ + "/key.pem").c_str());
    ASSERT_TRUE(server->is_valid());
    FakeProvider fake(std::move(server));
    fake.answer(
        [](const httplib::Request&, httplib::Response& res) { replyJSON(res, 200, kMessagesAnswer); });
    Anthropic a;
    a.key = "k";
    a.endpoint = fake.url("https");
    a.http = std::make_shared<DefaultHttpClient>(dir_ + "/cert.pem");
    auto trusted = a.respond(Context(), "s", {}, kHello);
    ASSERT_TRUE(trusted.ok()) << trusted.error().message();
    a.http = std::make_shared<DefaultHttpClient>();
    auto untrusted = a.respond(Context(), "s", {}, kHello);
    ASSERT_FALSE(untrusted.ok());
    EXPECT_EQ(replyCode(untrusted.error()), "PROVIDER_UNAVAILABLE");
    EXPECT_EQ(fake.seen().size(), 1u);
}

} // namespace
} // namespace corvane::tools::assistant
