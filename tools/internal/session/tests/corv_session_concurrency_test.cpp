// Waiting for the daemon's confirming event, and draining events in the background.
#include "FakeDaemon.hpp"
#include "ThreadRefusals.hpp"
#include "internal/session/Session.hpp"

#include <gtest/gtest.h>

namespace {

namespace ct = corvane::tools;
namespace cs = corvane::tools::session;
namespace v1 = corvane::v1;
using ct::testing::FakeDaemon;
using namespace std::chrono_literals;

// The fake's capture cap_1 at 146.52 MHz, here still at 100 MHz.
v1::GetStateResponse staleSnapshot() {
    v1::GetStateResponse s;
    s.set_event_seq(2);
    auto* c = s.add_captures();
    c->set_capture_id("cap_1");
    c->set_state(v1::CAPTURE_ACTIVE);
    c->set_center_hz(100000000);
    return s;
}

cs::Session open(const FakeDaemon& fake) {
    auto client = ct::Dial(ct::Context(), fake.socketPath());
    EXPECT_TRUE(client.ok());
    auto s = cs::Session::Open(ct::Context(), client.value(), staleSnapshot());
    EXPECT_TRUE(s.ok());
    return std::move(s.value());
}

bool retuned(const v1::Event& e) {
    return e.has_capture() && e.capture().center_hz() == 146520000;
}

TEST(AwaitEvent, ConfirmsFromThePollWhenTheStreamIsSilent) {
    FakeDaemon fake;
    auto s = open(fake);
    s.TrackCapture(s.State.captures(0));
    const auto start = ct::Clock::now();
    auto r = s.AwaitEvent(ct::Context(), retuned);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_GE(ct::Clock::now() - start, 200ms);
    EXPECT_EQ(s.Capture->center_hz(), 146520000u) << "the held capture follows the fresh snapshot";
    EXPECT_EQ(s.Seq(), 5u) << "raised to the snapshot's event_seq";
    EXPECT_GE(fake.calls("GetState").size(), 1u);
}

TEST(AwaitEvent, ADaemonThatNeverAnswersStillTimesOut) {
    FakeDaemon fake({"--get-state", "hang"});
    auto s = open(fake);
    const auto start = ct::Clock::now();
    auto r = s.AwaitEvent(ct::Context(), retuned);
    const auto took = ct::Clock::now() - start;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "timed out waiting for the daemon's confirming event");
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 20s);
}

TEST(AwaitEvent, EventsConfirmAndTheEndOfTheStreamFails) {
    // The fake sends capture events cap_1 .. cap_3 with seq 1..3 and then fails; seq 2 is the
    // snapshot's, so only cap_3 is new.
    FakeDaemon fake({"--events", "count", "--count", "3", "--then", "fail", "--get-state", "hang"});
    auto s = open(fake);
    std::vector<std::string> seen;
    auto r = s.AwaitEvent(ct::Context(), [&](const v1::Event& e) {
        seen.push_back(e.capture().capture_id());
        return e.capture().capture_id() == "cap_3";
    });
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(seen, std::vector<std::string>{"cap_3"});
    auto ended = s.AwaitEvent(ct::Context(), [](const v1::Event&) { return false; });
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(ended.error().message(),
              "event stream ended: DEVICE_BUSY: device already has a capture (dev_1)");
    EXPECT_EQ(ct::Code(ended.error()), "DEVICE_BUSY");
}

TEST(AwaitEvent, TheCallersCancellationEndsTheWait) {
    FakeDaemon fake({"--get-state", "hang"});
    auto s = open(fake);
    auto [ctx, cancel] = ct::WithCancel(ct::Context());
    std::jthread canceller([c = cancel] {
        std::this_thread::sleep_for(50ms);
        c();
    });
    auto r = s.AwaitEvent(ctx, retuned);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(ct::Code(r.error()), "CANCELED");
}

TEST(DrainEvents, AppliesInTheBackgroundAndStopsBeforeHandingBack) {
    // Events cap_1 .. cap_200 with seq 1..200, one every 10 ms; seq 2 is the snapshot's.
    FakeDaemon fake({"--events", "count", "--count", "200", "--interval", "0.01", "--then", "silent"});
    std::optional<cs::Drainer> drainer;
    drainer.emplace(open(fake));
    std::optional<cs::Session> back;
    const auto until = ct::Clock::now() + 60s;
    while (ct::Clock::now() < until) {
        std::this_thread::sleep_for(20ms);
        back.emplace(drainer->stop());
        drainer.reset();
        if (back->Seq() >= 10) {
            break;
        }
        drainer.emplace(std::move(*back));
        back.reset();
    }
    ASSERT_TRUE(back);
    ASSERT_GE(back->Seq(), 10u);
    EXPECT_EQ(back->State.captures_size(), static_cast<int>(back->Seq()) - 1); // cap_1 and cap_3 .. cap_seq

    // Stopped: events pile up in the queue and nothing applies them.
    const uint64_t seq = back->Seq();
    const auto notifier = back->Events().notifier();
    while (back->Events().size() < 3 && ct::Clock::now() < until) {
        notifier->wait(notifier->generation(), ct::Clock::now() + 100ms, std::stop_token());
    }
    EXPECT_GE(back->Events().size(), 3u);
    EXPECT_EQ(back->Seq(), seq);
    v1::Event e;
    ASSERT_EQ(back->Events().tryPop(e), ct::Take::Value);
    EXPECT_TRUE(back->Apply(e));
    EXPECT_EQ(back->Seq(), seq + 1);
}

// A drainer whose thread cannot start says why and hands the session back as it was, its events
// still queued for whoever applies them.
TEST(DrainEvents, AThreadThatCannotStartKeepsTheSessionWhole) {
    for (const auto& refusal : corvane::testing::threadRefusals()) {
        SCOPED_TRACE(refusal.name);
        FakeDaemon fake({"--events", "count", "--count", "3", "--then", "silent"});
        cs::Session session = open(fake);
        const uint64_t seq = session.Seq();
        std::optional<cs::Drainer> drainer;
        drainer.emplace(std::move(session), [&](std::function<void(std::stop_token)> entry) {
            refusal.refuse();
            return std::jthread(std::move(entry));
        });
        ASSERT_TRUE(drainer->error().has_value());
        EXPECT_EQ(drainer->error()->message(),
                  "the thread that follows the daemon's events could not start: " + refusal.what);
        cs::Session back = drainer->stop();
        drainer.reset();
        EXPECT_EQ(back.Seq(), seq);
        // The daemon's three events were left for the caller: applied here, they bring it to 3.
        const auto ctx = ct::WithTimeout(ct::Context(), 60s).first;
        v1::Event e;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(back.Events().pop(e, ctx), ct::Take::Value);
            back.Apply(e);
        }
        EXPECT_EQ(back.Seq(), 3u);
    }
}

} // namespace
