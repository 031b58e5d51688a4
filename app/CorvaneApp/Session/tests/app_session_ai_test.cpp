#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "FakeCredentials.hpp"
#include "SessionHarness.hpp"

#include <corvane/v1/ai.grpc.pb.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::FakeCredentials;
using testing::Refusal;

v1::Credential credential(const std::string& provider, const std::string& lastFour, const std::string& endpoint,
                          std::optional<v1::CredentialCheck::Outcome> outcome, int64_t atNs = 1,
                          const std::string& message = "") {
    v1::Credential c;
    c.set_provider(provider);
    c.set_last_four(lastFour);
    c.set_endpoint(endpoint);
    if (outcome) {
        c.mutable_last_check()->set_outcome(*outcome);
        c.mutable_last_check()->set_at_ns(atNs);
        c.mutable_last_check()->set_message(message);
    }
    return c;
}

class SessionAITest : public ::testing::Test {
protected:
    void SetUp() override { session_ = &h_.open(); }

    void link(const std::string& socket) {
        session_->store(Field::daemon, session_->f_.daemon,
                        DaemonConnection::open(socket, ClientIdentity{"app_test", "app", "Corvane"}));
    }
    template <class T> T run(Task<T> t) {
        EXPECT_TRUE(h_.queue->runUntil([&] { return t.done(); }));
        if constexpr (!std::is_void_v<T>) {
            return t.await_resume();
        }
    }
    std::vector<std::string> lines(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : h_.log->lines()) {
            if (l.starts_with(prefix)) {
                out.push_back(l);
            }
        }
        return out;
    }
    const std::optional<std::string>& notice() const { return session_->fields().settingsNotice; }

    testing::SessionHarness h_;
    testing::OpenSession* session_ = nullptr;
};

TEST_F(SessionAITest, WithoutADaemonNothingIsSent) {
    const std::string words = "The daemon is not running, so nothing was written.";
    EXPECT_FALSE(run(session_->addKey("anthropic", SecretText("sk-secret"), "", "")));
    EXPECT_EQ(notice(), words);
    run(session_->checkKey("anthropic"));
    run(session_->removeKey("anthropic"));
    run(session_->setFeatureModel("speech", "openai", "whisper-1"));
    EXPECT_EQ(notice(), words);
    EXPECT_TRUE(lines("ai: ").empty());
    EXPECT_EQ(lines("shown: settings: "), std::vector<std::string>{"shown: settings: " + words})
        << "the same sentence again is shown once";
}

TEST_F(SessionAITest, KeysAddedAndCheckedAreWordedByTheirCheck) {
    FakeCredentials fake;
    link(fake.socketPath());
    struct Case {
        const char* name;
        v1::Credential answer;
        std::string logged;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"accepted", credential("anthropic", "abcd", "", v1::CredentialCheck::ACCEPTED),
         "ai: Anthropic key \u2026abcd added: accepted", "Anthropic key \u2026abcd added; the provider accepted it."},
        {"could not run", credential("openai", "wxyz", "http://llm.lan:8080/v1", v1::CredentialCheck::UNAVAILABLE, 5, "  no\n\troute "),
         "ai: OpenAI-compatible key \u2026wxyz added: unavailable",
         "OpenAI-compatible key \u2026wxyz added; the check could not run: no route. Press Check to try it again."},
        {"no check time", credential("anthropic", "", "", v1::CredentialCheck::ACCEPTED, 0),
         "ai: Anthropic key added: not checked",
         "Anthropic key added; the check could not run: no reason given. Press Check to try it again."},
        {"never checked", credential("mistral", "1234", "", std::nullopt), "ai: mistral key \u20261234 added: not checked",
         "mistral key \u20261234 added; the check could not run: no reason given. Press Check to try it again."},
    };
    const std::string secret = "sk-ant-this-is-the-secret-4242";
    for (const Case& c : cases) {
        fake.credential = c.answer;
        EXPECT_TRUE(
            run(session_->addKey(c.answer.provider(), SecretText(secret), "mine", c.answer.endpoint())))
            << c.name;
        EXPECT_EQ(lines("ai: ").back(), c.logged) << c.name;
        EXPECT_EQ(notice(), c.shown) << c.name;
    }
    ASSERT_EQ(fake.setRequests.size(), cases.size());
    EXPECT_EQ(fake.setRequests[1].secret(), secret);
    EXPECT_EQ(fake.setRequests[1].label(), "mine");
    EXPECT_EQ(fake.setRequests[1].endpoint(), "http://llm.lan:8080/v1");
    for (const std::string& l : h_.log->lines()) {
        EXPECT_EQ(l.find(secret), std::string::npos) << l;
    }
    EXPECT_EQ(notice()->find(secret), std::string::npos);

    fake.credential = credential("anthropic", "abcd", "", v1::CredentialCheck::REJECTED, 7, "invalid x-api-key");
    run(session_->checkKey("anthropic"));
    EXPECT_EQ(lines("ai: ").back(), "ai: Anthropic key \u2026abcd checked: rejected");
    EXPECT_EQ(notice(), "Anthropic key \u2026abcd: the provider rejected it: invalid x-api-key. Paste a working key.");
    EXPECT_EQ(lines("shown: settings: ").back(), "shown: settings: " + *notice());
}

TEST_F(SessionAITest, RemovalsAndFeatureChoices) {
    FakeCredentials fake;
    link(fake.socketPath());
    run(session_->removeKey("mistral"));
    EXPECT_EQ(notice(), "mistral key removed; anything that was using it has stopped.");
    run(session_->removeKey("openai"));
    EXPECT_EQ(notice(), "OpenAI key removed; anything that was using it has stopped.");
    run(session_->setFeatureModel("speech", "openai", "whisper-1"));
    EXPECT_EQ(notice(), "Speech to text now calls OpenAI whisper-1.");
    run(session_->setFeatureModel("assistant", "anthropic", ""));
    EXPECT_EQ(notice(), "Assistant now calls Anthropic .");
    EXPECT_EQ(lines("ai: "), (std::vector<std::string>{"ai: mistral key removed", "ai: openai key removed",
                                                        "ai: speech now calls openai whisper-1",
                                                        "ai: assistant now calls anthropic "}));
    EXPECT_EQ(fake.received(), (std::vector<std::string>{"DeleteCredential mistral", "DeleteCredential openai",
                                                         "SetFeatureModel speech", "SetFeatureModel assistant"}));
}

TEST_F(SessionAITest, RefusalsNameTheAction) {
    FakeCredentials fake;
    link(fake.socketPath());
    struct Case {
        const char* name;
        Refusal refusal;
        std::function<Task<>()> call;
        std::string logged;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"empty key",
         {"INVALID_ARGUMENT", "the anthropic key is empty"},
         [&]() -> Task<> { co_await session_->addKey("anthropic", SecretText(""), "", ""); },
         "ai: could not add the Anthropic key: INVALID_ARGUMENT the anthropic key is empty",
         "Could not add the Anthropic key: the anthropic key is empty"},
        {"no key stored, empty message",
         {"CREDENTIAL_MISSING", "", grpc::StatusCode::NOT_FOUND},
         [&]() -> Task<> { co_await session_->checkKey("anthropic"); },
         "ai: could not check the Anthropic key: CREDENTIAL_MISSING ",
         "Could not check the Anthropic key: CREDENTIAL_MISSING"},
        {"endpoint named",
         {"INVALID_ARGUMENT", "bad endpoint"},
         [&]() -> Task<> { co_await session_->addKey("openai", SecretText("k"), "", "http://x"); },
         "ai: could not add the OpenAI-compatible key: INVALID_ARGUMENT bad endpoint",
         "Could not add the OpenAI-compatible key: bad endpoint"},
        {"no such feature",
         {"INVALID_ARGUMENT", "there is no feature called \"speech\"; it is assistant or speech"},
         [&]() -> Task<> { co_await session_->setFeatureModel("speech", "openai", "x"); },
         "ai: could not choose the speech to text model: INVALID_ARGUMENT there is no feature called "
         "\"speech\"; "
         "it is assistant or speech",
         "Could not choose the speech to text model: there is no feature called \"speech\"; it is assistant "
         "or speech"},
        {"other feature",
         {"INVALID_ARGUMENT", "no"},
         [&]() -> Task<> { co_await session_->setFeatureModel("Vision", "openai", "x"); },
         "ai: could not choose the vision model: INVALID_ARGUMENT no",
         "Could not choose the vision model: no"},
    };
    for (const Case& c : cases) {
        fake.refusal = c.refusal;
        run(c.call());
        EXPECT_EQ(lines("ai: ").back(), c.logged) << c.name;
        EXPECT_EQ(notice(), c.shown) << c.name;
    }
    fake.refusal = Refusal{"INVALID_ARGUMENT", "the anthropic key is empty"};
    EXPECT_FALSE(run(session_->addKey("anthropic", SecretText(" "), "", "")));
}

TEST_F(SessionAITest, AnUnreachableDaemonIsSaidSo) {
    corvane::testing::TempDir dir("corv-ai");
    link(dir.path() + "/nothing.sock");
    run(session_->removeKey("openai"));
    EXPECT_EQ(notice(), "Could not remove the OpenAI key: the daemon is not running.");
    ASSERT_FALSE(lines("ai: ").empty());
    EXPECT_TRUE(lines("ai: ").back().starts_with("ai: could not remove the OpenAI key: UNAVAILABLE ")) << lines("ai: ").back();
}

} // namespace
} // namespace corvane::app
