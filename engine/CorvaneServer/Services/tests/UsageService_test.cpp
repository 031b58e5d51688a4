/*
 * Runs the usage service behind a real server on a Unix socket and checks both sides of a report:
 * what the client gets back and what reaches the ledger and the event stream. Each test subscribes
 * to the store's daemon events before its first call, so that every booking would show up in the
 * drained queue. Bad reports have to leave no trace in the events, the ledger's version or its
 * file. Good ones have to add up per line and come back through the query.
 */
#include "CorvaneServer/Services/UsageService.hpp"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <gtest/gtest.h>

#include "CorvaneServer/AI/Ledger.hpp"
#include "CorvaneServer/AI/UsageRecorder.hpp"
#include "CorvaneServer/Services/tests/ControlTestSupport.hpp"
#include "EngineCore/WallClock.hpp"
#include "corvane/v1/ai.grpc.pb.h"

namespace corvane::server {
namespace {

namespace v1 = corvane::v1;
using testing::callAs;
using testing::CallOutcome;
using testing::outcome;

// The Usage service over a fresh ledger in the fixture's directory, on "<dir>/u.sock".
struct UsageFixture : testing::SessionFixture {
    // The members are built in the order of their declaration, so the service has its recorder and
    // store before the host gets it. The service is added before the host starts, and the stub
    // connects to the path the host gives.
    UsageFixture()
        : ledger(std::make_shared<Ledger>(dir / "store/usage.jsonl")),
          recorder(std::make_shared<UsageRecorder>(ledger, store)), service(recorder, store),
          host(dir / "u.sock") {
        host.addService(service);
        host.start();
        stub = v1::Usage::NewStub(
            grpc::CreateChannel("unix:" + host.socketPath(), grpc::InsecureChannelCredentials()));
    }
    // Runs before any member is destroyed, so the host stops serving while the service and the
    // ledger still exist. The zero grace keeps a test from waiting for open calls.
    ~UsageFixture() { host.shutdown(std::chrono::milliseconds(0)); }

    // The outcome is taken from the status and the call's context together, so the context has to
    // live until the call has been read.
    CallOutcome report(const v1::UsageReport& request, const ClientContext& who) {
        auto context = callAs(who);
        v1::Empty empty;
        return outcome(stub->ReportUsage(context.get(), request, &empty), *context);
    }
    // A failed query is recorded as a test failure but does not stop the test; the caller then
    // gets whatever lines the response holds.
    std::vector<v1::UsageLine> lines(const v1::GetUsageRequest& request, const ClientContext& who) {
        auto context = callAs(who);
        v1::GetUsageResponse response;
        EXPECT_TRUE(stub->GetUsage(context.get(), request, &response).ok());
        return {response.lines().begin(), response.lines().end()};
    }

    std::shared_ptr<Ledger> ledger;
    std::shared_ptr<UsageRecorder> recorder;
    UsageService service;
    ServerHost host;
    std::unique_ptr<v1::Usage::Stub> stub;
};

// A report the service accepts as it stands. The refusal cases each spoil a copy of it, so the
// refusal can only come from that change.
v1::UsageReport goodReport() {
    v1::UsageReport r;
    r.set_provider("anthropic");
    r.set_model("claude");
    r.set_feature("assistant");
    r.set_conversation_id("conv_1");
    r.set_requests(1);
    r.set_output_tokens(7);
    return r;
}

TEST(UsageService, RefusesBadReportsAndBooksNothing) {
    struct Case {
        const char* name;
        void (*change)(v1::UsageReport&);
        std::string message;
        std::string target;
    };
    // The target is the name of the offending field, except where a job and a conversation are
    // both given: there it is the job's id. The first case spoils two fields to pin down which
    // check comes first.
    const std::vector<Case> cases = {
        {"provider and model empty: the provider first",
         [](v1::UsageReport& r) {
             r.clear_provider();
             r.clear_model();
         },
         "a usage report names its provider", "provider"},
        {"model empty", [](v1::UsageReport& r) { r.clear_model(); }, "a usage report names its model",
         "model"},
        {"feature empty", [](v1::UsageReport& r) { r.clear_feature(); }, "a usage report names its feature",
         "feature"},
        {"job and conversation", [](v1::UsageReport& r) { r.set_job_id("job_01J00000000000000000000000"); },
         "a usage report names a job or a conversation, not both", "job_01J00000000000000000000000"},
        {"audio seconds NaN",
         [](v1::UsageReport& r) { r.set_audio_seconds(std::numeric_limits<double>::quiet_NaN()); },
         "a usage report's audio_seconds must be a finite number >= 0", "audio_seconds"},
        {"audio seconds infinite",
         [](v1::UsageReport& r) { r.set_audio_seconds(std::numeric_limits<double>::infinity()); },
         "a usage report's audio_seconds must be a finite number >= 0", "audio_seconds"},
        {"audio seconds negative", [](v1::UsageReport& r) { r.set_audio_seconds(-0.5); },
         "a usage report's audio_seconds must be a finite number >= 0", "audio_seconds"},
    };
    UsageFixture f;
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v1::UsageReport request = goodReport();
        c.change(request);
        const ClientContext who = testing::client();
        const CallOutcome result = f.report(request, who);
        EXPECT_EQ(result.code, grpc::StatusCode::INVALID_ARGUMENT);
        EXPECT_EQ(result.details, "INVALID_ARGUMENT: " + c.message);
        ASSERT_TRUE(result.detail.has_value());
        EXPECT_EQ(result.detail->message(), c.message);
        EXPECT_EQ(result.detail->target(), c.target);
        EXPECT_TRUE(f.store->presence(who.id).has_value()); // touched before the refusal
    }
    // Nothing was announced, the ledger in memory never changed, and its file was not even
    // created.
    EXPECT_TRUE(testing::drain(events).empty());
    EXPECT_EQ(f.ledger->version(), 0u);
    EXPECT_FALSE(std::filesystem::exists(f.ledger->path()));
}

TEST(UsageService, BooksReportsAndAnswersTheMatchingLines) {
    UsageFixture f;
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    const ClientContext who = testing::client();

    // Taken before the first report, as the lower bound for the booking time checked below.
    const std::int64_t before = engine::WallClock::nowNs();
    v1::UsageReport first = goodReport();
    first.set_at_ns(1); // not used: the booking day is today
    EXPECT_EQ(f.report(first, who).code, grpc::StatusCode::OK);
    // Same provider, model, feature and conversation as the first, so both are booked on one line.
    v1::UsageReport second = goodReport();
    second.set_audio_seconds(2.0);
    EXPECT_EQ(f.report(second, who).code, grpc::StatusCode::OK);
    v1::UsageReport other = goodReport();
    other.set_provider("openai");
    other.clear_conversation_id(); // neither a job nor a conversation is fine
    EXPECT_EQ(f.report(other, who).code, grpc::StatusCode::OK);

    const auto seen = testing::drain(events);
    ASSERT_EQ(testing::describeAll(seen), (std::vector<std::string>{"usage", "usage", "usage"}));
    // Each event carries the line's running total, not the single report: 1 + 1 requests, 7 + 7
    // output tokens, and audio seconds from the second report alone.
    EXPECT_EQ(seen[1]->usage().requests(), 2u);
    EXPECT_EQ(seen[1]->usage().output_tokens(), 14u);
    EXPECT_DOUBLE_EQ(seen[1]->usage().audio_seconds(), 2.0);
    EXPECT_EQ(seen[1]->caused_by().client_id(), who.id);
    EXPECT_GE(seen[0]->usage().last_at_ns(), before);
    EXPECT_EQ(seen[0]->usage().day(), Ledger::utcDay(seen[0]->usage().last_at_ns()));

    const auto all = f.lines({}, who);
    // Three reports make two lines, since the first two share one.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].provider(), "anthropic");
    EXPECT_EQ(all[1].provider(), "openai");
    EXPECT_EQ(all[1].scope_id(), "");
    v1::GetUsageRequest onlyOpenAI;
    onlyOpenAI.set_provider("openai");
    // The line was booked before this moment and is still expected back, so a start within the day
    // must not hide that day's line.
    onlyOpenAI.set_since_ns(engine::WallClock::nowNs());
    const auto filtered = f.lines(onlyOpenAI, who);
    ASSERT_EQ(filtered.size(), 1u);
    EXPECT_EQ(filtered[0].requests(), 1u);
}

} // namespace
} // namespace corvane::server
