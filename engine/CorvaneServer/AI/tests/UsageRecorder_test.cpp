/*
 * Follows one usage report through the recorder: it is booked in the ledger, published as a usage
 * event, and then, if the credential hook returns a state, followed by an event with the key's
 * last use. The tests subscribe before recording and drain the events afterwards, so they see both
 * content and order. A fake hook notes each call and answers for a single provider.
 */
#include "CorvaneServer/AI/UsageRecorder.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/AI/Ledger.hpp"
#include "CorvaneServer/Session/tests/SessionTestSupport.hpp"
#include "EngineCore/WallClock.hpp"

namespace corvane::server {
namespace {

using corvane::v1::UsageReport;
using testing::SessionFixture;

constexpr std::int64_t nsPerDay = 86'400'000'000'000;

UsageReport requestReport(const std::string& provider, std::uint64_t requests) {
    UsageReport r;
    r.set_provider(provider);
    r.set_model("claude");
    r.set_feature("assistant");
    r.set_conversation_id("conv_1");
    r.set_requests(requests);
    r.set_at_ns(engine::WallClock::nowNs() - 365 * nsPerDay); // the reporter's own time is not used
    return r;
}

// A stand-in for the credential store: a key is listed for "anthropic" only.
struct FakeCredentials {
    struct Call {
        std::string provider;
        std::int64_t atNs;
    };
    // Noted before the provider is checked, so calls for a provider without a key show up as well.
    std::vector<Call> calls;
    std::uint64_t version = 0;

    // The returned function points back at this object, which therefore has to outlive the
    // recorder. The tests declare it first for that reason.
    UsageRecorder::CredentialHook hook() {
        return [this](const std::string& provider,
                      std::int64_t atNs) -> std::optional<UsageRecorder::VersionedAIState> {
            calls.push_back({provider, atNs});
            if (provider != "anthropic")
                return std::nullopt;
            UsageRecorder::VersionedAIState keys;
            auto* credential = keys.state.add_credentials();
            credential->set_provider(provider);
            credential->set_last_used_at_ns(atNs);
            keys.version = ++version;
            return keys;
        };
    }
};

struct RecorderFixture : SessionFixture {
    // The base fixture is constructed before this member, so dir is ready when the path is built.
    std::shared_ptr<Ledger> ledger = std::make_shared<Ledger>(dir / "store/usage.jsonl");
};

TEST(UsageRecorder, BookingOrderWithAndWithoutTheCredentialHook) {
    struct Case {
        const char* name;
        bool withHook;
        const char* provider;
        std::vector<std::string> events;
    };
    // The usage event comes first, and the credential event follows only when the hook exists and
    // returns a state.
    const std::vector<Case> cases = {
        {"no credential store yet", false, "anthropic", {"usage"}},
        {"provider without a listed key", true, "openai", {"usage"}},
        {"provider with a listed key", true, "anthropic", {"usage", "ai"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecorderFixture f;
        FakeCredentials credentials;
        const UsageRecorder recorder(f.ledger, f.store, c.withHook ? credentials.hook() : nullptr);
        const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
        const ClientContext who = testing::client();

        // The report claims a time a year back, so a line stamped at or after this moment shows
        // that the recorder used its own clock.
        const std::int64_t before = engine::WallClock::nowNs();
        recorder.record(requestReport(c.provider, 2), who);
        const auto seen = testing::drain(events);

        EXPECT_EQ(testing::describeAll(seen), c.events);
        ASSERT_FALSE(seen.empty());
        const auto& line = seen[0]->usage();
        EXPECT_GE(line.last_at_ns(), before);
        EXPECT_EQ(line.day(), Ledger::utcDay(line.last_at_ns()));
        EXPECT_EQ(line.requests(), 2u);
        for (const auto& event : seen)
            EXPECT_EQ(event->caused_by().client_id(), who.id);
        if (c.withHook) {
            ASSERT_EQ(credentials.calls.size(), 1u);
            EXPECT_EQ(credentials.calls[0].provider, c.provider);
            // One instant serves the whole booking: the ledger line, the hook's argument and the
            // credential event must agree to the nanosecond.
            EXPECT_EQ(credentials.calls[0].atNs, line.last_at_ns());
        }
        if (seen.size() == 2) {
            EXPECT_EQ(seen[1]->ai().credentials(0).last_used_at_ns(), line.last_at_ns());
        }
    }
}

TEST(UsageRecorder, SecondBookingCarriesTheSummedTotals) {
    RecorderFixture f;
    FakeCredentials credentials;
    const UsageRecorder recorder(f.ledger, f.store, credentials.hook());
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);

    recorder.record(requestReport("anthropic", 1), ClientContext::daemon());
    recorder.record(requestReport("anthropic", 4), ClientContext::daemon());
    const auto seen = testing::drain(events);

    ASSERT_EQ(testing::describeAll(seen), (std::vector<std::string>{"usage", "ai", "usage", "ai"}));
    EXPECT_EQ(seen[0]->usage().requests(), 1u);
    // The event carries the line's running total, 1 + 4 = 5, and not the 4 requests just reported.
    EXPECT_EQ(seen[2]->usage().requests(), 5u);
    EXPECT_EQ(seen[2]->usage().input_tokens(), 0u);
    EXPECT_EQ(seen[2]->caused_by().client_id(), "daemon");
    // The version counts bookings, so it is 2 here and not 5.
    EXPECT_EQ(f.ledger->version(), 2u);
}

} // namespace
} // namespace corvane::server
