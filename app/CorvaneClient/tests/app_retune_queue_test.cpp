/*
 * Tests a queue that lets one centre move run at a time and keeps only the newest move waiting,
 * and a clock that turns sample indexes into wall times. A queue caller first asks with request,
 * and calls perform only when told to start; perform then works through the waiting move too
 * before it reports that it has finished. Centres taken outside perform use hold and release. The
 * clock tests compute times from a capture anchor's host time, sample rate and drift.
 */
#include "CorvaneClient/Readings/RetuneQueue.hpp"
#include "CorvaneClient/Readings/SampleClock.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

using Move = RetuneQueue::Move;
using Request = RetuneQueue::Request;

Move move(int64_t centre, int64_t offset = 0) {
    return Move{centre, offset, "cap_1", "chn_1"};
}

// Drives a queue the way the app does: centre moves complete when the test says so.
struct Driver {
    RetuneQueue queue;
    // Holding the completions back keeps a centre move in flight, so a test can send further
    // requests in the meantime.
    std::vector<std::function<void()>> pendingDone;
    std::vector<std::string> log;
    bool finished = false;

    void perform(const Move& m) {
        // The callbacks run a centre move, write its offset, report the switch to a waiting move
        // and report the end. They capture this, so the Driver must stay in place until the last
        // completion has run.
        queue.perform(
            m,
            [this](const Move& mv, std::function<void()> done) {
                log.push_back("centre " + std::to_string(mv.centre));
                pendingDone.push_back(std::move(done));
            },
            [this](const Move& mv) { log.push_back("offset " + std::to_string(mv.offset)); },
            [this](const Move& a, const Move& b) {
                log.push_back("next " + std::to_string(a.centre) + "->" + std::to_string(b.centre));
            },
            [this] { finished = true; });
    }
    void completeCentre() {
        ASSERT_FALSE(pendingDone.empty());
        // The completion is taken out of the list before it is called, because it may start the
        // next centre move and append to pendingDone while it runs.
        auto done = std::move(pendingDone.front());
        pendingDone.erase(pendingDone.begin());
        done();
    }
};

TEST(RetuneQueueTest, OneMoveAlone) {
    Driver d;
    EXPECT_EQ(d.queue.request(move(100, 5)), (Request{Request::Kind::start, std::nullopt}));
    // The centre is already claimed by request, before perform is called, so a second request in
    // between would have to wait.
    EXPECT_EQ(d.queue.centreInFlight(), 100);
    EXPECT_FALSE(d.queue.waiting());
    d.perform(move(100, 5));
    d.completeCentre();
    EXPECT_EQ(d.log, (std::vector<std::string>{"centre 100", "offset 5"}));
    EXPECT_TRUE(d.finished);
    EXPECT_FALSE(d.queue.centreInFlight());
    EXPECT_EQ(d.queue.request(move(200)).kind, Request::Kind::start);
}

TEST(RetuneQueueTest, OnlyTheNewestWaitingMoveRuns) {
    Driver d;
    ASSERT_EQ(d.queue.request(move(100, 1)).kind, Request::Kind::start);
    d.perform(move(100, 1));
    EXPECT_EQ(d.queue.request(move(200, 2)), (Request{Request::Kind::queued, std::nullopt}));
    // The second field hands back the move that was pushed out of the waiting place, here 200 when
    // 300 arrives. It is empty when nothing was displaced.
    EXPECT_EQ(d.queue.request(move(300, 3)), (Request{Request::Kind::queued, move(200, 2)}));
    EXPECT_EQ(d.queue.request(move(400, 4)), (Request{Request::Kind::queued, move(300, 3)}));
    EXPECT_EQ(d.queue.centreInFlight(), 100);
    d.completeCentre(); // the first move's offset is not written: another waits
    EXPECT_EQ(d.queue.centreInFlight(), 400);
    EXPECT_FALSE(d.queue.waiting());
    EXPECT_FALSE(d.finished);
    d.completeCentre();
    EXPECT_EQ(d.log, (std::vector<std::string>{"centre 100", "next 100->400", "centre 400", "offset 4"}));
    EXPECT_TRUE(d.finished);
    EXPECT_FALSE(d.queue.centreInFlight());
}

// A move that came to wait behind a directly held centre is handed back when the centre goes, or
// nothing would ever start it.
TEST(RetuneQueueTest, HoldAndReleaseHandBackTheWaitingMove) {
    RetuneQueue q;
    q.hold(7);
    EXPECT_EQ(q.request(move(8)).kind, Request::Kind::queued);
    EXPECT_EQ(q.release(9), std::nullopt); // another centre: nothing changes
    EXPECT_EQ(q.centreInFlight(), 7);
    EXPECT_EQ(q.waiting(), move(8));
    EXPECT_EQ(q.release(7), move(8));
    EXPECT_FALSE(q.centreInFlight());
    EXPECT_FALSE(q.waiting());
    q.hold(3);
    EXPECT_EQ(q.request(move(4)).kind, Request::Kind::queued);
    // Without an argument release lets go of whichever centre is held.
    EXPECT_EQ(q.release(), move(4));
    EXPECT_FALSE(q.centreInFlight());
    q.hold(5);
    EXPECT_EQ(q.release(), std::nullopt); // nothing waited
}

v1::CaptureAnchor anchor(int64_t hostNs, uint64_t rate, double drift = 0) {
    v1::CaptureAnchor a;
    a.set_capture_id("cap_1");
    a.set_host_time_ns(hostNs);
    a.set_sample_rate(rate);
    a.set_drift_ppm(drift);
    return a;
}

v1::SampleTime sampleOf(const std::string& capture, uint64_t index) {
    v1::SampleTime t;
    t.set_capture_id(capture);
    t.set_sample_index(index);
    return t;
}

// The time must be present: an empty optional is dereferenced unchecked, so callers test it first.
int64_t nsOf(const std::optional<SampleClock::WallTime>& t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t->time_since_epoch()).count();
}

TEST(SampleClockTest, WallTimes) {
    const int64_t base = 1'734'300'000'123'456'789;
    struct Case {
        v1::CaptureAnchor anchor;
        uint64_t index;
        std::optional<int64_t> ns;
    };
    // At 2400000 samples a second, index 2400000 lies 1 s after the anchor, and a drift of 100 ppm
    // adds 100 µs to that second. A rate of 0 gives no time. Anchors at or before the epoch are
    // valid in this form.
    const std::vector<Case> cases = {
        {anchor(base, 2'400'000), 2'400'000, base + 1'000'000'000},
        {anchor(base, 2'400'000, 100), 2'400'000, base + 1'000'100'000},
        {anchor(base, 0), 2'400'000, std::nullopt},
        {anchor(0, 1000), 1500, 1'500'000'000},
        {anchor(-1'500'000'000, 1000), 0, -1'500'000'000},
    };
    for (const auto& c : cases) {
        const auto t = SampleClock::wallTime(c.anchor, c.index);
        ASSERT_EQ(t.has_value(), c.ns.has_value());
        if (t) {
            // Doubles near this base are 256 ns apart, so an exact comparison would be
            // meaningless.
            EXPECT_NEAR(static_cast<double>(nsOf(t)), static_cast<double>(*c.ns), 1000.0); // within 1 µs
        }
    }
    const auto a = anchor(base, 1000);
    // The third argument is the lowest index accepted: 10 passes at a limit of 10, 9 does not. It
    // does not shift the time, so index 10 at 1000 Hz is 10 ms after the anchor with a limit of 5
    // as well.
    EXPECT_TRUE(SampleClock::wallTime(sampleOf("cap_1", 10), a, 10));
    EXPECT_EQ(nsOf(SampleClock::wallTime(sampleOf("cap_1", 10), a, 5)),
              base + 10'000'000); // the index itself
    EXPECT_FALSE(SampleClock::wallTime(sampleOf("cap_1", 9), a, 10));
    // The sample must name the anchor's own capture, so an empty or different id gives no time.
    // Unlike the two-argument form, this one also refuses an anchor with host time 0.
    EXPECT_FALSE(SampleClock::wallTime(sampleOf("", 10), a, 0));
    EXPECT_FALSE(SampleClock::wallTime(sampleOf("cap_2", 10), a, 0));
    EXPECT_FALSE(SampleClock::wallTime(sampleOf("cap_1", 10), anchor(0, 1000), 0));
}

} // namespace
} // namespace corvane::app
