/*
 * Runs a DaemonMirror against a scripted source on a virtual clock, and tests the MirrorHandoff
 * queue by itself. A mirror test first scripts the state answers and event streams, then calls
 * run() and turns the main queue with runUntil until a condition holds. The rig's change callback
 * notes the statuses on the way, with their virtual times, so that delays and order can be
 * compared afterwards. Results reach the mirror's state on the main queue, so a test has to run
 * that queue before it looks at them.
 */
#include "CorvaneClient/Link/DaemonMirror.hpp"
#include "CorvaneClient/Link/MirrorHandoff.hpp"
#include "FakeMirrorSource.hpp"
#include "ManualMainQueue.hpp"
#include "ThreadRefusals.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

namespace v1 = corvane::v1;
using corvane::app::CorvaneError;
using corvane::app::DaemonMirror;
using corvane::app::MirrorConnection;
using corvane::app::MirrorEnd;
using corvane::app::MirrorHandoff;
using corvane::app::MirrorItem;
using corvane::app::MirrorSnapshot;
using corvane::app::testing::FakeMirrorSource;
using corvane::app::testing::ManualMainQueue;
using namespace std::chrono_literals;
using Status = MirrorConnection::Status;
using Duration = std::chrono::steady_clock::duration;

// The one capture serves as a marker: its id tells which of several scripted snapshots the state
// was built from.
v1::GetStateResponse snapshotAt(std::uint64_t seq, const std::string& capture = "cap_1") {
    v1::GetStateResponse r;
    r.set_event_seq(seq);
    auto* c = r.add_captures();
    c->set_capture_id(capture);
    c->set_state(static_cast<v1::CaptureState>(1));
    return r;
}

// The channel id is made from the number, so a test can tell which event was applied: seq 15
// leaves chn_15 in the state.
v1::Event channelEvent(std::uint64_t seq) {
    v1::Event e;
    e.set_seq(seq);
    e.mutable_channel()->set_channel_id("chn_" + std::to_string(seq));
    e.mutable_channel()->set_state(static_cast<v1::ChannelState>(1));
    return e;
}

// No seq is set, so it reads as 0. The tag is repeated in the author's id, 7 giving app_7, which
// lets a test check that a refusal and its writer stay together.
v1::Event rejectionEvent(std::uint64_t tag) {
    v1::Event e;
    e.mutable_write_rejected()->set_tag(tag);
    e.mutable_caused_by()->set_client_id("app_" + std::to_string(tag));
    return e;
}

// One recorded status. The time in it is the queue's virtual time, so the differences between
// entries are exact and can be compared with ==.
struct Seen {
    Status status;
    Duration retryIn;
    Duration at;
};

// A mirror on the fake source and the virtual clock, recording every status it passes through.
struct MirrorRig {
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeMirrorSource> source = std::make_shared<FakeMirrorSource>();
    // Members are initialised in the order they are declared, so queue and source must stand above
    // this one. The list holds the waits after the first, second, third and fourth failure in a
    // row; further failures repeat the last, 5 s.
    std::shared_ptr<DaemonMirror> mirror = DaemonMirror::make(source, queue, {500ms, 1s, 2s, 5s});
    std::vector<Seen> statuses;
    int changes = 0;

    MirrorRig() {
        // The callback keeps the rig's address, so a rig must stay where it was built.
        mirror->setOnChange([this](const DaemonMirror& m) {
            ++changes;
            EXPECT_TRUE(queue->isMainThread());
            const auto& c = m.connection();
            // A change that leaves both status and delay as they were adds no entry. count()
            // therefore counts the recorded steps, not the callbacks; two failures in a row stay
            // apart because a connecting entry lies between them.
            if (statuses.empty() ||
                !(statuses.back().status == c.status && statuses.back().retryIn == c.retryIn)) {
                statuses.push_back({c.status, c.retryIn, queue->now()});
            }
        });
    }
    // Members are destroyed in reverse order, so statuses would go before mirror while the
    // callback still writes to it. Cancelling here stops the mirror while the whole rig is alive.
    ~MirrorRig() { mirror->cancel(); }

    std::size_t count(Status s) const {
        std::size_t n = 0;
        for (const auto& x : statuses) {
            n += x.status == s ? 1 : 0;
        }
        return n;
    }
    bool runUntil(const std::function<bool()>& done) { return queue->runUntil(done); }
    // The announced waits in the order they came, one for each recorded unavailable entry.
    std::vector<Duration> delays() const {
        std::vector<Duration> out;
        for (const auto& s : statuses) {
            if (s.status == Status::unavailable) {
                out.push_back(s.retryIn);
            }
        }
        return out;
    }
};

TEST(DaemonMirrorTest, BackOffWithoutADaemon) {
    MirrorRig rig;
    rig.mirror->run();
    // Nothing is scripted, so the attempts fail one after another. Six failures are needed to see
    // the 5 s wait repeat, since the list has only four entries.
    ASSERT_TRUE(rig.runUntil([&] { return rig.count(Status::unavailable) >= 6; }));
    EXPECT_EQ(rig.delays(), (std::vector<Duration>{500ms, 1s, 2s, 5s, 5s, 5s}));
    // Each attempt starts when the previous delay is over: at 0, 0.5, 1.5, 3.5, 8.5, 13.5 s.
    std::vector<Duration> starts;
    for (const auto& s : rig.statuses) {
        if (s.status == Status::connecting) {
            starts.push_back(s.at);
        }
    }
    EXPECT_EQ(starts, (std::vector<Duration>{0s, 500ms, 1500ms, 3500ms, 8500ms, 13500ms}));
    ASSERT_TRUE(rig.mirror->connection().error.has_value());
    EXPECT_TRUE(rig.mirror->connection().error->daemonUnreachable());
    EXPECT_EQ(rig.statuses.front().status, Status::connecting);
}

// An attempt whose thread cannot start counts as a failed one: the reason is shown, the back-off
// waits, and the next attempt starts.
TEST(DaemonMirrorTest, AnAttemptWhoseThreadCannotStartWaitsAndTriesAgain) {
    for (const auto& refusal : corvane::testing::threadRefusals()) {
        SCOPED_TRACE(refusal.name);
        MirrorRig rig;
        int starts = 0;
        rig.mirror->startThreadsWith([&](std::function<void(std::stop_token)> entry) {
            // Only the first start is refused. The second gets a real thread, and its attempt then
            // fails for want of a daemon.
            if (++starts == 1) {
                refusal.refuse();
            }
            return std::jthread(std::move(entry));
        });
        rig.mirror->run();
        // The queue has not been run yet: the refusal must already show when run() returns.
        ASSERT_EQ(rig.count(Status::unavailable), 1u);
        const auto& failed = rig.mirror->connection();
        ASSERT_TRUE(failed.error.has_value());
        EXPECT_EQ(failed.error->code(), "UNKNOWN");
        EXPECT_EQ(failed.error->message(),
                  "the thread that follows the daemon's events could not start: " + refusal.what);
        ASSERT_TRUE(rig.runUntil([&] { return rig.count(Status::unavailable) >= 2; }));
        // The second wait is 1 s, not 500ms again, which proves that the refused start was counted
        // as a failure.
        EXPECT_EQ(rig.delays(), (std::vector<Duration>{500ms, 1s}));
        EXPECT_EQ(starts, 2);
        ASSERT_TRUE(rig.mirror->connection().error.has_value());
        EXPECT_TRUE(rig.mirror->connection().error->daemonUnreachable());
    }
}

// The two failures use up 500ms and 1s. The stream that ends normally resets the counter, so the
// next failure waits 500ms; without the reset it would wait 2s.
TEST(DaemonMirrorTest, ANormalEndResetsTheCounterAndReconnectsAtOnce) {
    MirrorRig rig;
    rig.source->failState(FakeMirrorSource::unreachable());
    rig.source->failState(FakeMirrorSource::unreachable());
    rig.source->answerState(snapshotAt(3));
    rig.source->script({{channelEvent(4)}, FakeMirrorSource::End::normal});
    rig.mirror->run();
    ASSERT_TRUE(rig.runUntil([&] { return rig.count(Status::unavailable) >= 3; }));
    EXPECT_EQ(rig.delays(), (std::vector<Duration>{500ms, 1s, 500ms}));
    // After the normal end the next attempt started with no wait.
    const auto live = std::find_if(rig.statuses.begin(), rig.statuses.end(),
                                   [](const Seen& s) { return s.status == Status::live; });
    ASSERT_NE(live, rig.statuses.end());
    ASSERT_NE(live + 1, rig.statuses.end());
    EXPECT_EQ((live + 1)->status, Status::connecting);
    EXPECT_EQ((live + 1)->at, live->at);
}

// Three failures wait 500ms, 1s and 2s. The fourth attempt goes live and then its stream fails,
// which must wait 5s; a counter reset by the snapshot alone would give 500ms and let a stream that
// keeps breaking be retried at the shortest delay.
TEST(DaemonMirrorTest, AStreamFailureAfterASnapshotKeepsTheCounter) {
    MirrorRig rig;
    for (int i = 0; i < 3; ++i) {
        rig.source->failState(FakeMirrorSource::unreachable());
    }
    rig.source->answerState(snapshotAt(3));
    rig.source->script({{}, FakeMirrorSource::End::error});
    rig.mirror->run();
    ASSERT_TRUE(rig.runUntil([&] { return rig.count(Status::unavailable) >= 4; }));
    EXPECT_EQ(rig.delays(), (std::vector<Duration>{500ms, 1s, 2s, 5s}));
    EXPECT_EQ(rig.count(Status::live), 1u);
}

// The state starts at 10, so 11 is the next number expected. In 11 12 13 15 the missing 14 calls
// for a second snapshot; that one stands at 14, so 15 is still new and is applied on top of it. A
// 0 or a repeated number calls for none.
TEST(DaemonMirrorTest, GapsTakeOneSnapshot) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> seqs;
        std::int64_t expectedSnapshots;
        std::uint64_t expectedSeq;
    };
    const std::vector<Case> cases = {
        {"in order", {11, 12, 13}, 1, 13},
        {"11 12 13 15", {11, 12, 13, 15}, 2, 15},
        {"seq 0 is no gap", {11, 0, 12}, 1, 12},
        {"a repeat changes nothing", {11, 11, 12}, 1, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MirrorRig rig;
        rig.source->answerState(snapshotAt(10));
        // The re-sync's snapshot already covers 14 and shows another capture.
        rig.source->answerState(snapshotAt(14, "cap_resync"));
        std::vector<v1::Event> events;
        for (auto s : c.seqs) {
            events.push_back(channelEvent(s));
        }
        // A last event numbered 0 is never stale and never a gap: once it is in, all are.
        v1::Event sentinel = channelEvent(0);
        sentinel.mutable_channel()->set_channel_id("chn_last");
        events.push_back(sentinel);
        rig.source->script({events, FakeMirrorSource::End::open});
        rig.mirror->run();
        ASSERT_TRUE(rig.runUntil([&] { return rig.mirror->state().channel("chn_last").has_value(); }));
        EXPECT_EQ(rig.mirror->state().seq, c.expectedSeq);
        EXPECT_EQ(rig.mirror->snapshots(), c.expectedSnapshots);
        EXPECT_EQ(rig.mirror->connection().status, Status::live);
        // The event stream was opened once, from the first snapshot's number. A re-sync takes a
        // new snapshot but goes on reading the same stream.
        EXPECT_EQ(rig.source->sinceSeqs(), (std::vector<std::uint64_t>{10}));
        if (c.expectedSnapshots == 2) {
            // The event that revealed the gap is applied to the fresh state.
            EXPECT_TRUE(rig.mirror->state().capture("cap_resync").has_value());
            EXPECT_FALSE(rig.mirror->state().capture("cap_1").has_value());
            EXPECT_TRUE(rig.mirror->state().channel("chn_15").has_value());
        }
    }
}

// After 11 the event 15 reveals a gap, and the second snapshot stands at 20, so 15 is already
// covered and seq stays 20. The refusal must outlive that snapshot. The stream's error then leads
// to a new attempt, whose snapshot at 30 starts with no refusals.
TEST(DaemonMirrorTest, RejectionsSurviveAResyncButNotANewAttempt) {
    MirrorRig rig;
    rig.source->answerState(snapshotAt(10));
    rig.source->answerState(snapshotAt(20));
    rig.source->script(
        {{rejectionEvent(7), channelEvent(11), channelEvent(15)}, FakeMirrorSource::End::error});
    rig.source->answerState(snapshotAt(30));
    rig.mirror->run();
    ASSERT_TRUE(rig.runUntil([&] { return rig.mirror->snapshots() == 2 && rig.mirror->state().seq == 20; }));
    ASSERT_EQ(rig.mirror->state().rejections.size(), 1u);
    EXPECT_EQ(rig.mirror->state().rejections[0].write.tag(), 7u);
    // Its writer goes with it, so the window still knows the refusal as its own.
    EXPECT_EQ(rig.mirror->state().rejections[0].by.client_id(), "app_7");
    ASSERT_TRUE(rig.runUntil([&] { return rig.mirror->snapshots() == 3; }));
    EXPECT_TRUE(rig.mirror->state().rejections.empty());
    EXPECT_EQ(rig.mirror->state().seq, 30u);
}

// The main thread falls behind by more than the hand-off holds: the other events overflow and come
// back through the re-sync, but the refusals, which no snapshot carries, all reach the state.
TEST(DaemonMirrorTest, ARefusalOutlivesAMainThreadThatFallsBehind) {
    MirrorRig rig;
    rig.source->answerState(snapshotAt(10));
    // One event more than the hand-off holds: two refusals and the channel events 11 to last.
    constexpr std::uint64_t last = 9 + DaemonMirror::handoffLimit;
    rig.source->answerState(snapshotAt(last, "cap_resync"));
    std::vector<v1::Event> events{rejectionEvent(7)};
    // The channel events 11 to last number last - 10, that is handoffLimit - 1; with the two
    // refusals the burst is handoffLimit + 1 events, just enough to overflow.
    for (std::uint64_t seq = 11; seq <= last; ++seq) {
        events.push_back(channelEvent(seq));
        // Puts the second refusal inside the burst, not at its edge. It needs last to be at least
        // 2000; with a smaller limit tag 8 would not be sent and the final comparison would fail.
        if (seq == 2000) {
            events.push_back(rejectionEvent(8));
        }
    }
    rig.source->script({events, FakeMirrorSource::End::open});
    rig.mirror->run();
    // Nothing runs on the main queue until the loop has taken the re-sync's snapshot.
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    // This waits on the real clock, because the source is called from another thread while the
    // main queue stands still. The 10 s limit turns a mirror that never asks again into a failed
    // assertion instead of a hang.
    while (rig.source->stateCalls() < 2 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(rig.source->stateCalls(), 2);
    ASSERT_TRUE(rig.runUntil([&] { return rig.mirror->snapshots() == 2; }));
    EXPECT_TRUE(rig.mirror->state().capture("cap_resync").has_value());
    EXPECT_EQ(rig.mirror->state().seq, last);
    std::vector<std::uint64_t> tags;
    for (const auto& r : rig.mirror->state().rejections) {
        tags.push_back(r.write.tag());
    }
    // Both refusals arrived, in the order they were sent, although the burst did not fit.
    EXPECT_EQ(tags, (std::vector<std::uint64_t>{7, 8}));
}

TEST(DaemonMirrorTest, CancelWhileSleepingGivesIdle) {
    MirrorRig rig;
    rig.mirror->run();
    ASSERT_TRUE(rig.runUntil([&] { return rig.count(Status::unavailable) == 1; }));
    rig.mirror->cancel();
    EXPECT_EQ(rig.mirror->connection(), MirrorConnection::idle());
    const int calls = rig.source->stateCalls();
    // 60 s is far beyond the pending 500ms wait, so a retry that had survived the cancel would
    // have called the source by now.
    rig.queue->advance(60s);
    EXPECT_EQ(rig.source->stateCalls(), calls);
    EXPECT_EQ(rig.mirror->connection(), MirrorConnection::idle());
}

TEST(DaemonMirrorTest, CancelWhileLiveGivesIdleAndEndsTheStream) {
    MirrorRig rig;
    rig.source->answerState(snapshotAt(1));
    rig.mirror->run();
    ASSERT_TRUE(rig.runUntil([&] { return rig.mirror->connection().status == Status::live; }));
    rig.mirror->cancel();
    // Idle must show as soon as cancel() returns, before the queue runs again.
    EXPECT_EQ(rig.mirror->connection(), MirrorConnection::idle());
    // Events that arrive after the cancel reach nobody.
    if (auto stream = rig.source->lastStream()) {
        stream->push(channelEvent(2));
    }
    // Gives a late delivery its chance to run; only then does the unchanged seq prove that event 2
    // was ignored.
    rig.queue->runQueued();
    EXPECT_EQ(rig.mirror->state().seq, 1u);
}

// The limit of 2 counts events only: the snapshot and the end wait beside them, four items in all.
// push() returns true when something was dropped, here event 2 as 4 arrives. Five pushes in a row
// announce once, and after rearm() the next push announces again.
TEST(MirrorHandoffTest, DropsTheOldestEventOnlyAndAnnouncesABurstOnce) {
    int announced = 0;
    MirrorHandoff handoff(2);
    handoff.announceWith([&] { ++announced; });
    EXPECT_FALSE(handoff.push(MirrorSnapshot{snapshotAt(1), false}));
    EXPECT_FALSE(handoff.push(channelEvent(2)));
    EXPECT_FALSE(handoff.push(channelEvent(3)));
    EXPECT_TRUE(handoff.push(channelEvent(4)));
    EXPECT_FALSE(handoff.push(MirrorEnd{std::nullopt}));
    EXPECT_EQ(announced, 1);
    std::vector<std::string> kinds;
    // pop() gives an empty optional once nothing waits, which ends the loop.
    while (auto item = handoff.pop()) {
        if (std::holds_alternative<MirrorSnapshot>(*item)) {
            kinds.push_back("snapshot");
        } else if (auto* e = std::get_if<v1::Event>(&*item)) {
            kinds.push_back(std::to_string(e->seq()));
        } else {
            kinds.push_back("end");
        }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"snapshot", "3", "4", "end"}));
    handoff.rearm();
    handoff.push(channelEvent(5));
    EXPECT_EQ(announced, 2);
}

// Past the limit the oldest other event goes, never a refusal; when only refusals wait, an arriving
// event is the one dropped and an arriving refusal stands past the limit.
TEST(MirrorHandoffTest, NeverDropsARefusal) {
    struct Case {
        const char* name;
        std::vector<MirrorItem> pushed;
        // What the last push returned; the pushes before it are not judged. With 2 and 3 waiting,
        // an arriving refusal drops 2 and returns true, while a third refusal is kept as well and
        // returns false.
        bool lastDropped;
        std::vector<std::string> left;
    };
    const auto r = [](std::uint64_t tag) { return MirrorItem(rejectionEvent(tag)); };
    const auto e = [](std::uint64_t seq) { return MirrorItem(channelEvent(seq)); };
    const std::vector<Case> cases = {
        {"a waiting refusal stays", {r(1), e(2), e(3)}, true, {"refusal 1", "3"}},
        {"an arriving refusal pushes out the oldest event", {e(2), e(3), r(1)}, true, {"3", "refusal 1"}},
        {"only refusals wait: the arriving event goes", {r(1), r(2), e(3)}, true, {"refusal 1", "refusal 2"}},
        {"only refusals wait: a refusal stands past the limit",
         {r(1), r(2), r(3)},
         false,
         {"refusal 1", "refusal 2", "refusal 3"}},
        {"under the limit nothing goes", {r(1), e(2)}, false, {"refusal 1", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MirrorHandoff handoff(2);
        bool dropped = false;
        for (const MirrorItem& item : c.pushed) {
            dropped = handoff.push(item);
        }
        EXPECT_EQ(dropped, c.lastDropped);
        std::vector<std::string> left;
        while (auto item = handoff.pop()) {
            // The table pushes events only; std::get would throw on a snapshot or an end.
            const auto& event = std::get<v1::Event>(*item);
            left.push_back(event.has_write_rejected()
                               ? "refusal " + std::to_string(event.write_rejected().tag())
                               : std::to_string(event.seq()));
        }
        EXPECT_EQ(left, c.left);
    }
}

} // namespace
