/*
 * Puts the credentials service behind a real gRPC server on a Unix socket, with key checks done by
 * a fake program steered through environment variables. A fixture sets those variables, starts the
 * host and opens a stub. Calls go through the stub, while the store and the session's events are
 * read directly in the same process to see what was kept and published. The tests cover a key
 * replaced around its check, and line breaks in client text that reaches the log.
 */
#include "CorvaneServer/Services/CredentialsService.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "CorvaneServer/AI/CredentialStore.hpp"
#include "CorvaneServer/AI/FileSecrets.hpp"
#include "CorvaneServer/Services/tests/ControlTestSupport.hpp"
#include "EngineCore/Logging.hpp"
#include "common/tests/support/FileText.hpp"
#include "corvane/v1/ai.grpc.pb.h"

namespace corvane::server {
namespace {

namespace v1 = corvane::v1;
using testing::callAs;
using testing::CallOutcome;
using testing::outcome;

// The service over a key file in the fixture's directory, checks run by the fake corv, on
// "<dir>/k.sock".
struct KeysFixture : testing::SessionFixture {
    // The service is built from credentials and cleanup, so both must be initialized before it.
    // The environment is set before the host starts, so a check started by a call sees the mode
    // and delay chosen here.
    explicit KeysFixture(const char* delay = "0")
        : credentials(std::make_shared<CredentialStore>(
              dir / "ai.json", std::make_shared<FileSecrets>(dir / "secrets/credentials.json"))),
          cleanup(std::make_shared<WorkerCleanup>()),
          service(credentials, WorkerProcess{CORVANE_FAKE_CORV, {}, dir / "k.sock", 10, cleanup}, store),
          host(dir / "k.sock") {
        ::setenv("FAKE_CORV_MODE", "accept", 1);
        ::setenv("FAKE_CORV_DELAY", delay, 1);
        host.addService(service);
        host.start();
        // A gRPC channel connects lazily, so the socket is first used by the first call on the
        // stub.
        stub = v1::Credentials::NewStub(
            grpc::CreateChannel("unix:" + host.socketPath(), grpc::InsecureChannelCredentials()));
    }
    // The host goes down first, so no call can start another check once the cleanup has been
    // drained.
    ~KeysFixture() {
        host.shutdown(std::chrono::milliseconds(0));
        cleanup->drain();
        ::unsetenv("FAKE_CORV_DELAY");
    }

    // The reply stays default-valued when the call fails, so a test has to look at the outcome's
    // code before trusting any field of it.
    std::pair<CallOutcome, v1::Credential> set(const std::string& provider, const std::string& secret,
                                               const ClientContext& who = client("cli_1")) {
        auto context = callAs(who);
        v1::SetCredentialRequest request;
        request.set_provider(provider);
        request.set_secret(secret);
        v1::Credential reply;
        const auto status = stub->SetCredential(context.get(), request, &reply);
        return {outcome(status, *context), reply};
    }

    static ClientContext client(const std::string& id) { return ClientContext{id, "cli", "test"}; }

    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<WorkerCleanup> cleanup;
    CredentialsService service;
    ServerHost host;
    std::unique_ptr<v1::Credentials::Stub> stub;
};

// A key replaced while its check runs: the first check is recorded nowhere, its reply still has it,
// and the published states only ever move forward.
TEST(CredentialsService, AKeyReplacedDuringItsCheckKeepsOnlyTheNewCheck) {
    // The delay has to outlast the 400 ms pause below, or the first check would be over before the
    // second key arrives and nothing would race.
    KeysFixture f("1");
    // Opened before the first key is set, so the states published for both keys are in the stream.
    auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    std::pair<CallOutcome, v1::Credential> first;
    // The thread writes first, and the test reads it only after the join, so the pair needs no
    // lock.
    std::thread racing([&] { first = f.set("openai", "sk-first-11111"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const auto second = f.set("openai", "sk-second-22222");
    racing.join();
    ASSERT_EQ(first.first.code, grpc::StatusCode::OK) << first.first.details;
    ASSERT_EQ(second.first.code, grpc::StatusCode::OK) << second.first.details;
    EXPECT_EQ(first.second.last_four(), "1111");
    EXPECT_EQ(first.second.last_check().outcome(), v1::CredentialCheck::ACCEPTED);

    const auto state = f.credentials->snapshot();
    ASSERT_EQ(state.credentials_size(), 1);
    EXPECT_EQ(state.credentials(0).added_at_ns(), second.second.added_at_ns());
    // The check's time tells whose check was stored. Had the first check landed on the new key,
    // this would differ from the second reply.
    EXPECT_EQ(state.credentials(0).last_check().at_ns(), second.second.last_check().at_ns());

    // Starting at 0 lets the first event through. Equal times pass too, since one key may be
    // published more than once.
    std::int64_t lastAdded = 0;
    for (const auto& event : testing::drain(events, std::chrono::milliseconds(300))) {
        if (event->body_case() != v1::Event::kAi || event->ai().credentials().empty())
            continue;
        EXPECT_GE(event->ai().credentials(0).added_at_ns(), lastAdded); // never back to the first key
        lastAdded = event->ai().credentials(0).added_at_ns();
    }
}

// A key stored again, for another host, right after a check read its key: the check sends the key it
// read with the endpoint stored with it, as one reading would. Its reply is that key's, the check
// recorded nowhere.
TEST(CredentialsService, ACheckSendsItsKeyWithTheEndpointStoredWithIt) {
    KeysFixture f;
    const std::string checked = f.dir / "checked";
    ::setenv("FAKE_CORV_CHECKED", checked.c_str(), 1);
    // Set on the store itself and not through the stub, so the later CheckCredential call is the
    // one that runs the check.
    const auto first = f.credentials->set("openai", "sk-first-1111", "", "https://first.example");
    // The hook swaps key and endpoint together in the gap between the check's reading and its
    // sending.
    f.credentials->afterReading(
        [&] { f.credentials->set("openai", "sk-second-2222", "", "https://second.example"); });
    auto context = callAs(KeysFixture::client("cli_1"));
    v1::CredentialRef request;
    request.set_provider("openai");
    v1::Credential reply;
    const auto result = outcome(f.stub->CheckCredential(context.get(), request, &reply), *context);
    ::unsetenv("FAKE_CORV_CHECKED");

    ASSERT_EQ(result.code, grpc::StatusCode::OK) << result.details;
    EXPECT_EQ(corvane::testing::contents(checked), "https://first.example sk-first-1111\n");
    EXPECT_EQ(reply.added_at_ns(), first.added_at_ns());
    EXPECT_EQ(reply.endpoint(), "https://first.example");
    EXPECT_EQ(reply.last_check().outcome(), v1::CredentialCheck::ACCEPTED);
    const auto stored = f.credentials->credential("openai");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->endpoint(), "https://second.example");
    // The accepted result belongs to the first key and must not appear as a check of the second.
    EXPECT_FALSE(stored->has_last_check());
}

TEST(CredentialsService, ClientTextCannotForgeLogLines) {
    std::ostringstream captured;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    // The sink refers to the local stream, so it has to leave the logger again before that stream
    // is destroyed.
    engine::logger("corvane.ai")->sinks().push_back(sink);
    {
        // The inner scope shuts the host down before the sink list is edited, since spdlog does
        // not lock that list against loggers in use.
        KeysFixture f;
        const auto [result, reply] =
            f.set("evil\nINFO forged\r", "sk-12345678", ClientContext{"cli_2", "cli", "test"});
        EXPECT_EQ(result.code, grpc::StatusCode::OK);
        EXPECT_EQ(reply.provider(), "evil\nINFO forged"); // trimmed at its ends only, as given otherwise
    }
    auto& sinks = engine::logger("corvane.ai")->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    const std::string log = captured.str();
    // The inner line feed is logged as the four characters \x0a, and the trailing carriage return
    // is already trimmed away.
    EXPECT_NE(log.find("stored a key for evil\\x0aINFO forged for cli test"), std::string::npos) << log;
    EXPECT_EQ(log.find("\nINFO forged"), std::string::npos) << log;
}

} // namespace
} // namespace corvane::server
