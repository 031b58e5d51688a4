/*
 * Checks how parameter changes gather in PendingWrites, at most one per key, and go out from
 * WriteCoalescer in one batch per tick. The first change starts a writer that waits out a tick,
 * drains what has gathered and sends it. FakeWriteStream records what arrives and can break a
 * call, and TickGate stands in for the timer. A test therefore waits until the writer is waiting,
 * releases the gate and then awaits the writes.
 */
#include "CorvaneClient/Link/WriteCoalescer.hpp"
#include "FakeWriteStream.hpp"
#include "ThreadRefusals.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace v1 = corvane::v1;
using corvane::app::PendingWrites;
using corvane::app::WriteCoalescer;
using corvane::app::testing::FakeWriteStream;
using corvane::app::testing::TickGate;
using namespace std::chrono_literals;

// A write as the daemon would see it, in a form that compares and prints.
std::string show(const v1::ParamWrite& w) {
    std::string value;
    switch (w.param_case()) {
    case v1::ParamWrite::kOffsetHz:
        value = "offset=" + std::to_string(w.offset_hz());
        break;
    case v1::ParamWrite::kBandwidthHz:
        value = "bandwidth=" + std::to_string(w.bandwidth_hz());
        break;
    case v1::ParamWrite::kSquelchDb:
        // The cast drops the six decimals std::to_string prints for a double; the values used here
        // are whole numbers.
        value = "squelch=" + std::to_string(static_cast<int>(w.squelch_db()));
        break;
    case v1::ParamWrite::kSquelchAutoDb:
        value = "squelchAuto=" + std::to_string(static_cast<int>(w.squelch_auto_db()));
        break;
    case v1::ParamWrite::kGain:
        value = "gain " + w.gain().element() + "=" + std::to_string(static_cast<int>(w.gain().db()));
        break;
    case v1::ParamWrite::kCenterHz:
        value = "center=" + std::to_string(w.center_hz());
        break;
    default:
        value = "other";
    }
    return w.target_id() + " " + value + " #" + std::to_string(w.tag());
}

std::vector<std::string> show(const std::vector<v1::ParamWrite>& ws) {
    std::vector<std::string> out;
    for (const auto& w : ws) {
        out.push_back(show(w));
    }
    return out;
}

v1::GainWrite gainOf(const std::string& element, double db) {
    v1::GainWrite g;
    g.set_element(element);
    g.set_db(db);
    return g;
}

struct CoalescerRig {
    // Stream and gate come before the coalescer because its initialiser uses them. Members are
    // destroyed in reverse order, so both are still there when the rig lets go of it.
    FakeWriteStream daemon;
    TickGate gate;
    std::shared_ptr<WriteCoalescer> coalescer = WriteCoalescer::make(16ms, daemon.stream(), gate.wait());

    // Lets one tick end and waits for the writes it sends.
    void tick(std::size_t totalWrites) {
        // The writer must be waiting before the release. totalWrites counts from the start of the
        // rig, not per tick. A failed ASSERT leaves tick() alone, and the calling test goes on.
        ASSERT_TRUE(gate.awaitWaiting());
        gate.release();
        ASSERT_TRUE(daemon.awaitWrites(totalWrites));
    }
    // A set() that came after the writer drained has started one more tick: let it end, so the
    // last batch (empty or not) goes out and the call closes.
    bool finish() {
        gate.release();
        return coalescer->stop();
    }
};

TEST(WriteCoalescerTest, OneTickBatches) {
    struct Case {
        const char* name;
        std::function<void(WriteCoalescer&)> sets;
        std::vector<std::string> expected;
    };
    // A key is the target and the parameter, for gains the element too. It keeps the place of its
    // first set and takes value and tag from its last, and replaced sets use up tags: offset 1,
    // bandwidth 12500, offset 5 go out as offset #3, then bandwidth #2. Both squelch forms share
    // one key.
    const std::vector<Case> cases = {
        {"three offsets to one channel",
         [](WriteCoalescer& c) {
             c.offsetHz(1, "chn_A");
             c.offsetHz(2, "chn_A");
             c.offsetHz(3, "chn_A");
         },
         {"chn_A offset=3 #3"}},
        {"a key keeps its first place",
         [](WriteCoalescer& c) {
             c.offsetHz(1, "chn_A");
             c.bandwidthHz(12500, "chn_A");
             c.offsetHz(5, "chn_A");
         },
         {"chn_A offset=5 #3", "chn_A bandwidth=12500 #2"}},
        {"squelch by hand then automatic is one parameter",
         [](WriteCoalescer& c) {
             c.squelchDb(-40, "chn_A");
             c.squelchAutoDb(-35, "chn_A");
         },
         {"chn_A squelchAuto=-35 #2"}},
        {"two gain elements of one capture",
         [](WriteCoalescer& c) {
             c.gain(gainOf("LNA", 20), "cap_1");
             c.gain(gainOf("VGA", 10), "cap_1");
         },
         {"cap_1 gain LNA=20 #1", "cap_1 gain VGA=10 #2"}},
        {"one kind for two targets, first arrival first",
         [](WriteCoalescer& c) {
             c.offsetHz(7, "chn_B");
             c.offsetHz(8, "chn_A");
             c.offsetHz(9, "chn_B");
         },
         {"chn_B offset=9 #3", "chn_A offset=8 #2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoalescerRig rig;
        c.sets(*rig.coalescer);
        rig.tick(c.expected.size());
        ASSERT_TRUE(rig.finish());
        EXPECT_EQ(show(rig.daemon.writes()), c.expected);
        ASSERT_TRUE(rig.coalescer->lastSummary().has_value());
        // The summary counts writes after merging: one for the three offsets.
        EXPECT_EQ(rig.coalescer->lastSummary()->writes_received(), c.expected.size());
        EXPECT_FALSE(rig.coalescer->lastError().has_value());
    }
}

TEST(WriteCoalescerTest, AWriteAfterIdleWaitsOneTick) {
    CoalescerRig rig;
    rig.coalescer->centerHz(446'000'000, "cap_1");
    ASSERT_TRUE(rig.gate.awaitWaiting());
    // The writer is at its wait here and the change is still held back.
    EXPECT_TRUE(rig.daemon.writes().empty());
    rig.gate.release();
    ASSERT_TRUE(rig.daemon.awaitWrites(1));
    EXPECT_EQ(rig.daemon.calls().size(), 1u);
}

TEST(WriteCoalescerTest, StopSendsWhatIsPendingAsALastBatch) {
    CoalescerRig rig;
    rig.coalescer->offsetHz(1, "chn_A");
    rig.coalescer->offsetHz(2, "chn_B");
    ASSERT_TRUE(rig.gate.awaitWaiting());
    // stop() during the tick: the batch still goes out before the request stream closes.
    std::thread releaser([&] {
        // stop() holds up this thread while the writer finishes, so the gate has to be opened from
        // another one. The pause gives stop() time to begin first.
        std::this_thread::sleep_for(20ms);
        rig.gate.release();
    });
    EXPECT_TRUE(rig.coalescer->stop());
    releaser.join();
    EXPECT_EQ(show(rig.daemon.writes()),
              (std::vector<std::string>{"chn_A offset=1 #1", "chn_B offset=2 #2"}));
    EXPECT_EQ(rig.coalescer->lastSummary()->writes_applied(), 2u);
    EXPECT_TRUE(rig.coalescer->stop());
}

TEST(WriteCoalescerTest, StopWithNoWriterReturnsAtOnce) {
    CoalescerRig rig;
    // A timeout of zero is enough: no change was made, so no writer runs. No call was opened
    // either, hence no summary.
    EXPECT_TRUE(rig.coalescer->stop(0s));
    EXPECT_FALSE(rig.coalescer->lastSummary().has_value());
}

TEST(WriteCoalescerTest, ACallBrokenBeforeItsFirstSendIsReopenedAtOnce) {
    CoalescerRig rig;
    // The daemon restarted while the call sat idle: its first send fails.
    rig.daemon.breakCall(0, 0);
    rig.coalescer->offsetHz(1, "chn_A");
    rig.coalescer->bandwidthHz(9000, "chn_A");
    // The first call breaks before a write gets through, so this tick adds none to the total.
    rig.tick(0);
    // The reopened call ticks once more and carries both writes with their tags.
    rig.tick(2);
    const auto calls = rig.daemon.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].empty());
    EXPECT_EQ(show(calls[1]), (std::vector<std::string>{"chn_A offset=1 #1", "chn_A bandwidth=9000 #2"}));
    ASSERT_TRUE(rig.finish());
    EXPECT_FALSE(rig.coalescer->lastError().has_value());
}

TEST(WriteCoalescerTest, ALaterFailureKeepsTheUnsentForTheNextSet) {
    CoalescerRig rig;
    // Call 0 breaks after one write, so chn_A arrives while chn_B and chn_C do not.
    rig.daemon.breakCall(0, 1);
    rig.coalescer->offsetHz(1, "chn_A");
    rig.coalescer->offsetHz(2, "chn_B");
    rig.coalescer->offsetHz(3, "chn_C");
    rig.tick(1);
    // The call failed after one write: no reopen, the error is kept, two writes wait.
    for (int i = 0; i < 500 && !rig.coalescer->lastError(); ++i) {
        // The error may be recorded some time after the first write arrives, so it is polled for
        // about a second, 500 times 2 ms.
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(rig.coalescer->lastError().has_value());
    EXPECT_TRUE(rig.coalescer->lastError()->daemonUnreachable());
    EXPECT_EQ(rig.coalescer->pendingCount(), 2u);
    EXPECT_EQ(rig.daemon.calls().size(), 1u);
    // A newer write of chn_C replaces the restored one; tags go on counting.
    EXPECT_EQ(rig.coalescer->offsetHz(30, "chn_C"), 4u);
    // Three in total: one from the broken call and two from the call opened after the new set.
    rig.tick(3);
    const auto calls = rig.daemon.calls();
    ASSERT_EQ(calls.size(), 2u);
    // chn_C has the new value and tag but keeps its restored place behind chn_B.
    EXPECT_EQ(show(calls[1]), (std::vector<std::string>{"chn_B offset=2 #2", "chn_C offset=30 #4"}));
}

// A writer that cannot start leaves the write pending and the coalescer idle, so the next change
// starts one and both go out.
TEST(WriteCoalescerTest, AWriterThatCannotStartIsStartedByTheNextWrite) {
    for (const auto& refusal : corvane::testing::threadRefusals()) {
        SCOPED_TRACE(refusal.name);
        CoalescerRig rig;
        // Read at each start attempt, so clearing it lets the next writer start without handing in
        // another starter.
        std::atomic<bool> refusing{true};
        rig.coalescer->startThreadsWith([&](std::function<void()> entry) {
            if (refusing) {
                refusal.refuse();
            }
            return std::thread(std::move(entry));
        });
        // The refusal does not reach the caller: the set still returns its tag, and the failure
        // shows in lastError().
        EXPECT_EQ(rig.coalescer->offsetHz(1, "chn_A"), 1u);
        ASSERT_TRUE(rig.coalescer->lastError().has_value());
        EXPECT_EQ(rig.coalescer->lastError()->code(), "UNKNOWN");
        EXPECT_NE(rig.coalescer->lastError()->message().find("parameter changes could not start"),
                  std::string::npos)
            << rig.coalescer->lastError()->message();
        EXPECT_EQ(rig.coalescer->pendingCount(), 1u);
        EXPECT_TRUE(rig.coalescer->stop(0s)) << "nothing runs, so nothing to wait for";

        refusing = false;
        EXPECT_EQ(rig.coalescer->offsetHz(2, "chn_B"), 2u);
        rig.tick(2);
        EXPECT_EQ(show(rig.daemon.writes()),
                  (std::vector<std::string>{"chn_A offset=1 #1", "chn_B offset=2 #2"}));
        ASSERT_TRUE(rig.finish());
        // The call that went through has cleared the error left by the failed start.
        EXPECT_FALSE(rig.coalescer->lastError().has_value());
    }
}

TEST(PendingWritesTest, TagsAndRestore) {
    PendingWrites p;
    v1::ParamWrite offset;
    offset.set_offset_hz(1);
    EXPECT_EQ(p.set(offset, "chn_A"), 1u);
    EXPECT_EQ(p.set(offset, "chn_B"), 2u);
    EXPECT_EQ(p.set(offset, "chn_A"), 3u);
    EXPECT_EQ(p.count(), 2u);
    auto batch = p.drain();
    EXPECT_TRUE(p.isEmpty());
    EXPECT_EQ(show(batch), (std::vector<std::string>{"chn_A offset=1 #3", "chn_B offset=1 #2"}));
    // chn_B got a newer write meanwhile: only chn_A comes back, in front.
    v1::ParamWrite newer;
    newer.set_offset_hz(9);
    p.set(newer, "chn_B");
    // chn_B already holds a write with tag 4, so the older #2 is dropped, while chn_A returns with
    // its old tag 3.
    p.restore(batch);
    EXPECT_EQ(show(p.drain()), (std::vector<std::string>{"chn_A offset=1 #3", "chn_B offset=9 #4"}));
    // Four sets were made; neither drain nor restore uses a tag or starts the count again.
    EXPECT_EQ(p.nextTag(), 5u);
}

} // namespace
