#include "internal/assistant/KeyCheck.hpp"
#include "internal/assistant/Model.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace corvane::tools::assistant {
namespace {

// A fake model listing on a loopback address that keeps what it was asked.
class FakeModels {
public:
    explicit FakeModels(const std::string& host = "127.0.0.1") {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mu_);
            paths_.push_back(req.path);
            auth_ = req.get_header_value("Authorization");
            apiKey_ = req.get_header_value("x-api-key");
            res.status = status_;
            if (!location_.empty()) {
                res.set_header("Location", location_);
            }
            res.set_content(body_, "application/json");
        });
        port_ = server_.bind_to_any_port(host);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop before the accept loop runs would be lost.
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~FakeModels() {
        server_.stop();
        thread_.join();
    }
    void answer(int status, std::string body, std::string location = "") {
        std::lock_guard lock(mu_);
        status_ = status;
        body_ = std::move(body);
        location_ = std::move(location);
    }
    std::string url(const std::string& host = "127.0.0.1") const {
        return "http://" + host + ":" + std::to_string(port_);
    }
    std::vector<std::string> paths() {
        std::lock_guard lock(mu_);
        return paths_;
    }
    std::string auth() {
        std::lock_guard lock(mu_);
        return auth_;
    }
    std::string apiKey() {
        std::lock_guard lock(mu_);
        return apiKey_;
    }

private:
    httplib::Server server_;
    std::mutex mu_;
    int status_ = 200;
    std::string body_ = "{\"data\":[]}";
    std::string location_;
    std::vector<std::string> paths_;
    std::string auth_;
    std::string apiKey_;
    int port_ = 0;
    std::thread thread_;
};

TEST(KeyCheck, OutcomesByStatus) {
    FakeModels fake;
    DefaultHttpClient http;
    struct Case {
        int status;
        std::string body;
        std::string location;
        std::string outcome;
        std::string message;
    };
    const Case cases[] = {
        {200, "{\"data\":[]}", "", "accepted", ""},
        {401, R"({"error":{"message":"Incorrect API key provided: sk-test"}})", "", "rejected",
         "Incorrect API key provided: " + std::string(kEllipsis)},
        {403, "forbidden here", "", "rejected", "forbidden here"},
        {500, "", "", "unavailable", "500 Internal Server Error"},
        {429, R"({"error":{"message":"slow   down"}})", "", "unavailable",
         "429 Too Many Requests: slow down"},
        {302, "", "https://elsewhere.example/v1/models", "unavailable", "redirected to elsewhere.example"},
        {301, "", "", "unavailable", "redirected to another address"},
    };
    for (const auto& c : cases) {
        fake.answer(c.status, c.body, c.location);
        const CheckOutcome o = checkKey(Context(), http, "openai", fake.url() + "/v1/", "sk-test");
        EXPECT_EQ(o.outcome, c.outcome) << c.status;
        EXPECT_EQ(o.message, c.message) << c.status;
        EXPECT_TRUE(o.answered) << c.status;
    }
    EXPECT_EQ(fake.paths().back(), "/v1/models");
    EXPECT_EQ(fake.auth(), "Bearer sk-test");
    EXPECT_EQ(checkLine({"accepted", "", true}), "{\"outcome\":\"accepted\",\"message\":\"\"}\n");
}

TEST(KeyCheck, AnthropicHeadersAndRefusedEndpoints) {
    FakeModels fake;
    DefaultHttpClient http;
    const CheckOutcome o = checkKey(Context(), http, "anthropic", fake.url(), "sk-ant");
    EXPECT_EQ(o.outcome, "accepted");
    EXPECT_EQ(fake.apiKey(), "sk-ant");
    EXPECT_TRUE(fake.auth().empty());

    FakeModels other("127.0.0.2");
    const CheckOutcome clear = checkKey(Context(), http, "openai", other.url("127.0.0.2"), "sk");
    EXPECT_EQ(clear.outcome, "unavailable");
    EXPECT_EQ(clear.message,
              "the endpoint must be https: " + other.url("127.0.0.2") + " would send the key in the clear");
    EXPECT_FALSE(clear.answered);
    EXPECT_TRUE(other.paths().empty());

    const CheckOutcome unknown = checkKey(Context(), http, "deepgram", "", "sk");
    EXPECT_EQ(unknown.outcome, "unavailable");
    EXPECT_EQ(unknown.message, "no check for provider deepgram");
    EXPECT_FALSE(unknown.answered);
}

TEST(KeyCheck, OneLineCapped) {
    EXPECT_EQ(oneLineCapped("  a\n\n b  "), "a b");
    EXPECT_EQ(oneLineCapped(std::string(201, 'x')), std::string(199, 'x') + std::string(kEllipsis));
    EXPECT_EQ(oneLineCapped(std::string(200, 'x')), std::string(200, 'x'));
}

} // namespace
} // namespace corvane::tools::assistant
