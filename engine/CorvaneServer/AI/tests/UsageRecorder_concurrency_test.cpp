#include "CorvaneServer/AI/UsageRecorder.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/AI/Ledger.hpp"
#include "CorvaneServer/Session/tests/SessionTestSupport.hpp"

namespace corvane::server {
namespace {

// Bookings of one line from several threads interleave between the ledger and the session; the
// session's version check must still never show a total going backwards, and nothing may be lost.
TEST(UsageRecorderConcurrency, RacingBookingsNeverPublishAnOlderTotal) {
    constexpr int threads = 4;
    constexpr int perThread = 40; // 160 events stay within one reader's 256-event buffer
    testing::SessionFixture f;
    auto ledger = std::make_shared<Ledger>(f.dir / "store/usage.jsonl");
    const UsageRecorder recorder(ledger, f.store);
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);

    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const ClientContext who = testing::client();
            for (int i = 0; i < perThread; ++i) {
                corvane::v1::UsageReport report;
                report.set_provider("anthropic");
                report.set_model("claude");
                report.set_feature(t % 2 == 0 ? "assistant" : "speech");
                report.set_requests(1);
                recorder.record(report, who);
            }
        });
    }
    workers.clear();

    std::map<std::string, std::uint64_t> lastSeen; // feature → requests last published
    for (const auto& event : testing::drain(events)) {
        ASSERT_EQ(event->body_case(), corvane::v1::Event::kUsage);
        std::uint64_t& last = lastSeen[event->usage().feature()];
        EXPECT_GT(event->usage().requests(), last);
        last = event->usage().requests();
    }
    EXPECT_EQ(events.dropped(), 0u);
    EXPECT_EQ(ledger->version(), std::uint64_t{threads * perThread});
    std::uint64_t total = 0;
    for (const auto& line : ledger->lines({}))
        total += line.requests();
    EXPECT_EQ(total, std::uint64_t{threads * perThread});

    // Every booking reached the file as a line of its own.
    Ledger reloaded(ledger->path());
    reloaded.load(0);
    EXPECT_EQ(reloaded.version(), std::uint64_t{threads * perThread});
}

} // namespace
} // namespace corvane::server
