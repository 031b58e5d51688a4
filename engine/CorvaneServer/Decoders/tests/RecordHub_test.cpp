/*
 * Checks on a single thread which records RecordHub hands to which stream. Each test publishes
 * numbered records, subscribes by job, protocol or everything, and compares the stream's content
 * as "job:seq" texts. Two stores are at work: the records kept per job, which a later subscriber
 * can replay, and the queue of each open stream. Reads use no wait, so a record has to be in the
 * stream by the time publish returns.
 */
#include "CorvaneServer/Decoders/RecordHub.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane/v1/decode.pb.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;

v1::DecodeRecord numbered(const std::string& job, std::uint64_t seq, const std::string& protocol = "aprs") {
    v1::DecodeRecord r;
    r.set_job_id(job);
    r.set_seq(seq);
    r.set_protocol(protocol);
    r.set_record_id("rec_" + job + "_" + std::to_string(seq));
    return r;
}

// Both ends are included, so 1 to 300 publishes 300 records.
void publishRun(RecordHub& hub, const std::string& job, std::uint64_t from, std::uint64_t to,
                const std::string& protocol = "aprs") {
    for (std::uint64_t seq = from; seq <= to; ++seq) {
        hub.publish(numbered(job, seq, protocol));
    }
}

// Everything the stream holds now, as "job:seq" texts.
std::vector<std::string> drain(RecordStream& stream) {
    std::vector<std::string> seen;
    // A null record means nothing is waiting, whether the stream is still open or has ended; tests
    // that care ask ended() as well.
    while (const RecordStream::Record r = stream.next(0ms)) {
        seen.push_back(r->job_id() + ":" + std::to_string(r->seq()));
    }
    return seen;
}

std::vector<std::string> seqTexts(const std::string& job, std::uint64_t from, std::uint64_t to) {
    std::vector<std::string> texts;
    for (std::uint64_t seq = from; seq <= to; ++seq) {
        texts.push_back(job + ":" + std::to_string(seq));
    }
    return texts;
}

TEST(RecordHub, OnlyAJobScopeWithSinceSeqReplaysAndThenGoesOnLive) {
    struct Case {
        const char* what;
        RecordScope scope;
        std::optional<std::uint64_t> since;
        std::vector<std::string> replayed;
    };
    // `since` itself is left out of the replay: 290 gives 291 to 300. With 256 records kept, the
    // oldest of 300 is 300 - 256 + 1 = 45.
    const std::vector<Case> cases = {
        {"since 0 after 300: the newest 256", RecordScope::job("j1"), 0, seqTexts("j1", 45, 300)},
        {"since 290", RecordScope::job("j1"), 290, seqTexts("j1", 291, 300)},
        {"since the newest", RecordScope::job("j1"), 300, {}},
        {"since past the newest", RecordScope::job("j1"), 1000, {}},
        {"no since", RecordScope::job("j1"), std::nullopt, {}},
        {"a job that never published", RecordScope::job("nobody"), 0, {}},
        {"a protocol scope", RecordScope::protocolNamed("aprs"), 5, {}},
        {"all", RecordScope::all(), 5, {}},
    };
    for (const Case& c : cases) {
        RecordHub hub;
        publishRun(hub, "j1", 1, 300);
        RecordStream stream = hub.subscribe(c.scope, c.since);
        EXPECT_EQ(drain(stream), c.replayed) << c.what;
        // Sent to the job the case listens to, so that each case gets a live record. After a since
        // of 1000 the record 301 still arrives: the number limits the replay, not what follows.
        hub.publish(numbered(c.scope.kind == RecordScope::Kind::job ? c.scope.name : "j1", 301));
        const std::string live = (c.scope.kind == RecordScope::Kind::job ? c.scope.name : "j1") + ":301";
        EXPECT_EQ(drain(stream), std::vector<std::string>{live}) << c.what;
    }
}

TEST(RecordHub, ARequestMapsToItsScope) {
    RecordHub hub;
    v1::RecordSubscription byJob;
    byJob.set_job_id("j1");
    byJob.set_since_seq(1);
    v1::RecordSubscription byProtocol;
    byProtocol.set_protocol("ais");
    v1::RecordSubscription allFalse;
    // A request with `all` set to false and one with no scope at all both end up following
    // everything.
    allFalse.set_all(false);
    v1::RecordSubscription none;
    // Published before anyone subscribes: only the job request, with its since of 1, sees any of
    // these two, namely j1:2.
    publishRun(hub, "j1", 1, 2);
    RecordStream job = hub.subscribe(byJob);
    RecordStream protocol = hub.subscribe(byProtocol);
    RecordStream all = hub.subscribe(allFalse);
    RecordStream unscoped = hub.subscribe(none);
    hub.publish(numbered("j2", 1, "ais"));
    hub.publish(numbered("j1", 3, "aprs"));
    EXPECT_EQ(drain(job), (std::vector<std::string>{"j1:2", "j1:3"}));
    EXPECT_EQ(drain(protocol), (std::vector<std::string>{"j2:1"}));
    EXPECT_EQ(drain(all), (std::vector<std::string>{"j2:1", "j1:3"}));
    EXPECT_EQ(drain(unscoped), (std::vector<std::string>{"j2:1", "j1:3"}));
}

TEST(RecordHub, ScopesCompareNamesExactly) {
    RecordHub hub;
    RecordStream job = hub.subscribe(RecordScope::job("J1"), std::nullopt);
    RecordStream protocol = hub.subscribe(RecordScope::protocolNamed("aprs "), std::nullopt);
    // This record would reach both streams if names were compared without regard to case or with
    // spaces trimmed.
    hub.publish(numbered("j1", 1, "aprs"));
    EXPECT_TRUE(drain(job).empty());
    EXPECT_TRUE(drain(protocol).empty());
}

TEST(RecordHub, ASlowReaderKeepsTheNewest256InOrder) {
    RecordHub hub;
    RecordStream slow = hub.subscribe(RecordScope::all(), std::nullopt);
    publishRun(hub, "j1", 1, 300);
    // The queue drops from its old end: of 300 records the first 44 are gone.
    EXPECT_EQ(drain(slow), seqTexts("j1", 45, 300));
}

TEST(RecordHub, FinishAllEndsEveryStreamAfterWhatItHoldsAndKeepsTheRecords) {
    RecordHub hub;
    RecordStream live = hub.subscribe(RecordScope::job("j1"), std::nullopt);
    publishRun(hub, "j1", 1, 3);
    hub.finishAll();
    EXPECT_EQ(hub.subscriberCount(), 0u);
    // The hub has let go of the stream already, but the stream does not count as ended while it
    // still holds records.
    EXPECT_FALSE(live.ended());
    EXPECT_EQ(drain(live), seqTexts("j1", 1, 3));
    EXPECT_TRUE(live.ended());
    // The ended stream gets nothing more, yet the hub keeps this record for its job, which is why
    // the replay below runs to 4.
    hub.publish(numbered("j1", 4));
    EXPECT_EQ(live.next(10ms), nullptr);

    // finishAll ends the streams of that moment only; a new one replays and then goes on live.
    RecordStream again = hub.subscribe(RecordScope::job("j1"), 0);
    EXPECT_EQ(drain(again), seqTexts("j1", 1, 4));
    hub.publish(numbered("j1", 5));
    EXPECT_EQ(drain(again), seqTexts("j1", 5, 5));
    EXPECT_FALSE(again.ended());
}

TEST(RecordHub, AStreamLeavesTheHubWhenDestroyedCancelledOrMovedOver) {
    RecordHub hub;
    {
        RecordStream a = hub.subscribe(RecordScope::all(), std::nullopt);
        RecordStream b = hub.subscribe(RecordScope::all(), std::nullopt);
        EXPECT_EQ(hub.subscriberCount(), 2u);
        b.cancel();
        EXPECT_TRUE(b.ended());
        EXPECT_EQ(hub.subscriberCount(), 1u);
        // The subscription moves along with the object, so the count stays at 1.
        RecordStream moved = std::move(a);
        EXPECT_EQ(hub.subscriberCount(), 1u);
        // The new stream joins the hub before the assignment, which must then release the one
        // `moved` held; otherwise the count would be 2.
        moved = hub.subscribe(RecordScope::all(), std::nullopt);
        EXPECT_EQ(hub.subscriberCount(), 1u);
    }
    EXPECT_EQ(hub.subscriberCount(), 0u);
    std::optional<RecordStream> outlives;
    {
        RecordHub shortLived;
        outlives.emplace(shortLived.subscribe(RecordScope::all(), std::nullopt));
        shortLived.publish(numbered("j1", 1));
    }
    // What was queued stays readable after the hub is gone.
    EXPECT_EQ(drain(*outlives), seqTexts("j1", 1, 1));
    // Destroying the stream now must not reach back into the destroyed hub.
    outlives.reset();
}

TEST(RecordHub, AJobKeepsAtMost16MiBAndForgetDropsWhatItKept) {
    // Records of about 3 MiB: five fit in 16 MiB, a sixth does not.
    const auto big = [](const std::string& job, std::uint64_t seq) {
        v1::DecodeRecord r = numbered(job, seq, "speech");
        r.set_raw(std::string(3 << 20, 'x'));
        return r;
    };
    RecordHub hub;
    for (std::uint64_t seq = 1; seq <= 10; ++seq) {
        hub.publish(big("speech", seq));
    }
    hub.publish(big("other", 1));
    RecordStream replay = hub.subscribe(RecordScope::job("speech"), 0);
    // Five payloads take 15 MiB and a sixth would make 18, so the oldest give way and 6 to 10
    // remain. The record of "other" is counted for its own job and pushes none of them out.
    EXPECT_EQ(drain(replay), seqTexts("speech", 6, 10));

    v1::DecodeRecord huge = numbered("huge", 1);
    // The payload alone fills the limit and the other fields take it over, so not even this single
    // record is kept.
    huge.set_raw(std::string(RecordHub::kRetainedBytes, 'x'));
    hub.publish(huge);
    RecordStream none = hub.subscribe(RecordScope::job("huge"), 0);
    EXPECT_TRUE(drain(none).empty());

    hub.forget("speech");
    RecordStream forgotten = hub.subscribe(RecordScope::job("speech"), 0);
    EXPECT_TRUE(drain(forgotten).empty());
    RecordStream kept = hub.subscribe(RecordScope::job("other"), 0);
    EXPECT_EQ(drain(kept), seqTexts("other", 1, 1));
    // Forgetting a job the hub has never seen must do nothing.
    hub.forget("never");
}

} // namespace
} // namespace corvane::server
