/*
 * Runs a Notifier against a fake delivery that records its calls in a shared DeliveryLog, and
 * compares the delivered record ids and the captured warnings with what the queue limits and the
 * end rules predict. The log also steers the worker: holding it pins one record in delivery so
 * that later ones pile up in a known order, and releasing it lets them drain. Tests that hold the
 * worker first wait until it has started on a record, then fill the queue. The last test leaves
 * the notifier aside and checks which kinds of client may set a shell target.
 */
#include "CorvaneServer/Decoders/Notifier.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneServer/Decoders/NotifyTargetCheck.hpp"
#include "CorvaneServer/Decoders/tests/FakeNotificationDelivery.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "corvane/v1/decode.pb.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using testing::DeliveryLog;
using testing::FakeNotificationDelivery;

// Tests tell records apart by id alone, so a number is used once per notifier; a repeat would make
// the compared lists ambiguous.
v1::DecodeRecord numberedRecord(int n) {
    v1::DecodeRecord r;
    r.set_record_id("rec_" + std::to_string(n));
    r.set_seq(static_cast<std::uint64_t>(n));
    return r;
}

v1::NotifyTarget webhookTarget() {
    v1::NotifyTarget target;
    target.set_webhook("http://127.0.0.1:9/hook");
    return target;
}

// Both ends are included: ids(8, 71) gives 64 entries and ids(1, 1) gives one.
std::vector<std::string> ids(int from, int to) {
    std::vector<std::string> out;
    for (int n = from; n <= to; ++n) {
        out.push_back("rec_" + std::to_string(n));
    }
    return out;
}

// A steady clock the test moves by hand.
struct FakeClock {
    // Atomic because the test moves it while the notifier may be reading the clock on its worker
    // thread.
    std::atomic<std::int64_t> offsetSeconds{0};
    const std::chrono::steady_clock::time_point base = std::chrono::steady_clock::now();
    // The returned function keeps a pointer to this object, so a FakeClock has to outlive the
    // notifier that uses it. The tests declare it first, which destroys it last.
    Notifier::Clock clock() {
        return [this] { return base + std::chrono::seconds(offsetSeconds.load()); };
    }
};

// Counts log lines, not lost records: one line reporting 6 drops counts as 1. The fragment is the
// part that the webhook and shell hook wordings share.
std::size_t dropLines(const engine::ScopedLogCapture& capture) {
    return capture.count("notifications, the ");
}

TEST(Notifier, TheTargetsCaseAndTheDesktopFlagChooseTheWay) {
    struct Case {
        const char* name;
        v1::NotifyTarget target;
        std::vector<std::string> ways;
    };
    // The last two cases leave ways empty, which stands for a target that must not notify at all:
    // notifies() is false and no call reaches the delivery.
    std::vector<Case> cases(5);
    cases[0] = {"webhook", webhookTarget(), {"webhook"}};
    cases[1].name = "shell";
    cases[1].target.set_shell("cat > /dev/null");
    cases[1].ways = {"shell"};
    cases[2].name = "desktop asked for";
    cases[2].target.set_macos_notification(true);
    cases[2].ways = {"desktop"};
    // The schema's meaning: false asks for no desktop notification.
    cases[3].name = "desktop false";
    cases[3].target.set_macos_notification(false);
    cases[4].name = "no case set";
    for (const auto& c : cases) {
        auto log = std::make_shared<DeliveryLog>();
        Notifier notifier("job_1", c.target, std::make_unique<FakeNotificationDelivery>(log));
        EXPECT_EQ(notifier.notifies(), !c.ways.empty()) << c.name;
        notifier.notify(numberedRecord(1));
        notifier.finish();
        // finish() can return while the record is still queued, and stop() would then drop it, so
        // the call is awaited before stopping. A target without a way has no call to wait for.
        if (!c.ways.empty()) {
            ASSERT_TRUE(log->waitForCalls(1)) << c.name;
        }
        notifier.stop();
        std::lock_guard lock(log->mutex);
        std::vector<std::string> ways;
        for (const auto& call : log->calls) {
            ways.push_back(call.way);
            // For the desktop target this compares with shell() of a field that is not set, which
            // protobuf answers with the field's default.
            EXPECT_EQ(call.text, c.target.has_webhook() ? c.target.webhook() : c.target.shell());
        }
        EXPECT_EQ(ways, c.ways) << c.name;
    }
}

// Notifies record `first` and holds the worker on it while 70 more arrive, 6 more than the queue
// keeps; true once the worker, let go, has delivered the rest.
bool overflowWhileBusy(Notifier& notifier, DeliveryLog& log, int first) {
    // The log keeps its calls across uses of this helper, so the waits below are relative to this
    // count. On the second use in the test below it is 65, and the helper waits for start 66 and
    // call 130.
    const std::size_t before = log.recordIds().size();
    log.setHold(true);
    notifier.notify(numberedRecord(first));
    // Until the worker has taken the first record, that record still fills a place in the queue.
    // Filling it too early would leave 71 records for 64 places and drop 7, the first one among
    // them.
    if (!log.waitForStarted(static_cast<int>(before) + 1)) {
        return false;
    }
    for (int n = first + 1; n <= first + 70; ++n) {
        notifier.notify(numberedRecord(n));
    }
    log.setHold(false);
    // What was there before, the held record and a full queue: 0 + 1 + 64 = 65 calls on the first
    // use.
    return log.waitForCalls(before + 1 + Notifier::kQueueCapacity);
}

TEST(Notifier, ABusyWorkerDropsTheOldestAndLogsDropsAtMostOnceAMinute) {
    auto log = std::make_shared<DeliveryLog>();
    FakeClock clock;
    engine::ScopedLogCapture capture(spdlog::level::warn);
    Notifier notifier("job_a", webhookTarget(), std::make_unique<FakeNotificationDelivery>(log),
                      clock.clock());

    // The worker holds record 1; 70 more overflow the 64 places by 6, the oldest waiting ones.
    ASSERT_TRUE(overflowWhileBusy(notifier, *log, 1));
    auto expected = ids(1, 1);
    const auto kept = ids(8, 71);
    expected.insert(expected.end(), kept.begin(), kept.end());
    EXPECT_EQ(log->recordIds(), expected);
    ASSERT_TRUE(capture.waitFor("job_a: dropped 6 notifications, the webhook is behind", 2s));

    // Behind again half a minute later: counted, not logged yet.
    clock.offsetSeconds = 30;
    ASSERT_TRUE(overflowWhileBusy(notifier, *log, 72));
    // Nothing signals that a line was withheld, so this gives one logged too early the time to
    // show up.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(dropLines(capture), 1u);

    // A minute after the first line the next one comes with everything counted since.
    clock.offsetSeconds = 61;
    // This record is delivered, not dropped. It gives the worker a reason to run again, now 61
    // seconds after the first line, and to report the 6 drops still pending from the second
    // overflow.
    notifier.notify(numberedRecord(143));
    // Polls for up to 3 seconds. Waiting for the text itself would succeed at once, because the
    // first line already has the same words.
    for (int i = 0; i < 300 && dropLines(capture) < 2; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(capture.count("job_a: dropped 6 notifications, the webhook is behind"), 2u);
    notifier.stop();
    // The pending count was used up by the second line, so stopping has nothing left to report.
    EXPECT_EQ(dropLines(capture), 2u);
}

// Speech records of 3 MiB each: the 16 MiB bound keeps five of them waiting, whatever the count.
TEST(Notifier, TheQueueIsBoundedByTheRecordsBytes) {
    const auto heavy = [](int n, std::size_t bytes) {
        v1::DecodeRecord r = numberedRecord(n);
        (*r.mutable_fields())["audio"].set_data(std::string(bytes, 'a'));
        return r;
    };
    auto log = std::make_shared<DeliveryLog>();
    engine::ScopedLogCapture capture(spdlog::level::warn);
    Notifier notifier("job_h", webhookTarget(), std::make_unique<FakeNotificationDelivery>(log));
    log->setHold(true);
    notifier.notify(heavy(1, 3 << 20));
    ASSERT_TRUE(log->waitForStarted(1));
    // Ten records of 3 MiB arrive behind the held one. Five take 15 MiB and a sixth would make 18,
    // so each arrival from record 7 on pushes out the oldest, and 7 to 11 remain.
    for (int n = 2; n <= 11; ++n) {
        notifier.notify(heavy(n, 3 << 20));
    }
    notifier.notify(heavy(12, Notifier::kQueueBytes + 1)); // never fits: dropped on arrival
    log->setHold(false);
    ASSERT_TRUE(log->waitForCalls(6));
    notifier.finish();
    notifier.stop();
    auto expected = ids(1, 1);
    const auto kept = ids(7, 11);
    expected.insert(expected.end(), kept.begin(), kept.end());
    EXPECT_EQ(log->recordIds(), expected);
    // Records 2 to 6 were pushed out and 12 was refused, which makes 6. They share one line
    // because the worker was held until all of them had been counted.
    EXPECT_EQ(capture.count("job_h: dropped 6 notifications, the webhook is behind"), 1u);
}

TEST(Notifier, FinishStillAnnouncesWhatIsQueuedAndStopDropsIt) {
    for (const bool stopping : {false, true}) {
        SCOPED_TRACE(stopping ? "stop" : "finish");
        auto log = std::make_shared<DeliveryLog>();
        engine::ScopedLogCapture capture(spdlog::level::warn);
        Notifier notifier("job_b", webhookTarget(), std::make_unique<FakeNotificationDelivery>(log));
        log->setHold(true);
        notifier.notify(numberedRecord(1));
        ASSERT_TRUE(log->waitForStarted(1));
        for (int n = 2; n <= 6; ++n) {
            notifier.notify(numberedRecord(n));
        }
        if (stopping) {
            // The hold is still on here, so stop() can only return if the token ends the running
            // delivery. Record 1 still counts as delivered, while 2 to 6 make up the 5 drops.
            notifier.stop(); // cuts record 1 short through the stop token
            EXPECT_EQ(log->recordIds(), ids(1, 1));
            EXPECT_EQ(capture.count("job_b: dropped 5 notifications, the webhook is behind"), 1u);
        } else {
            notifier.finish();
            // Sent while the worker is still held, so if it were accepted it would sit in the
            // queue and show up as a seventh id. It is not counted as a drop either.
            notifier.notify(numberedRecord(7)); // after the end: not taken
            log->setHold(false);
            ASSERT_TRUE(log->waitForCalls(6));
            notifier.stop();
            EXPECT_EQ(log->recordIds(), ids(1, 6));
            EXPECT_EQ(dropLines(capture), 0u);
        }
    }
}

// The fake records a refused hook as a call too, so the test can wait for all three. The clock
// never moves, which keeps every refusal within the same minute.
TEST(Notifier, ShellHooksRefusedForBeingTooManyCountAsDrops) {
    auto log = std::make_shared<DeliveryLog>();
    log->acceptShell = false;
    FakeClock clock;
    engine::ScopedLogCapture capture(spdlog::level::warn);
    v1::NotifyTarget target;
    target.set_shell("true");
    Notifier notifier("job_s", target, std::make_unique<FakeNotificationDelivery>(log), clock.clock());
    for (int n = 1; n <= 3; ++n) {
        notifier.notify(numberedRecord(n));
    }
    // Stopping earlier could discard records still in the queue, and the counts would no longer
    // come from refusals alone.
    ASSERT_TRUE(log->waitForCalls(3));
    notifier.stop();
    // The first at once, the two within the same minute with the worker's last line.
    EXPECT_EQ(capture.messages(spdlog::level::warn),
              (std::vector<std::string>{"job_s: dropped 1 notifications, the shell hook is behind",
                                        "job_s: dropped 2 notifications, the shell hook is behind"}));
}

// A delivery that throws, whatever it throws, fails its own record with a line in the log; the
// worker, and the daemon with it, goes on to the next record.
TEST(Notifier, ADeliveryThatThrowsFailsOnlyItsRecord) {
    struct Case {
        const char* name;
        v1::NotifyTarget target;
        std::function<void()> failure;
        std::string line;
    };
    std::vector<Case> cases(3);
    cases[0] = {"out of memory", webhookTarget(), [] { throw std::bad_alloc(); },
                "job_f: the webhook for rec_1 failed: std::bad_alloc"};
    cases[1].name = "a plain error";
    cases[1].target.set_shell("true");
    cases[1].failure = [] { throw std::runtime_error("the pipe broke"); };
    cases[1].line = "job_f: the shell hook for rec_1 failed: the pipe broke";
    cases[2].name = "not an exception class";
    cases[2].target.set_macos_notification(true);
    cases[2].failure = [] { throw 7; };
    cases[2].line = "job_f: the desktop notification for rec_1 failed: an unknown error";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = std::make_shared<DeliveryLog>();
        // The failure is set up before the notifier exists, so its worker cannot read these fields
        // while they change.
        log->failFor = "rec_1";
        log->failure = c.failure;
        engine::ScopedLogCapture capture(spdlog::level::warn);
        Notifier notifier("job_f", c.target, std::make_unique<FakeNotificationDelivery>(log));
        notifier.notify(numberedRecord(1));
        notifier.notify(numberedRecord(2));
        notifier.finish();
        // Only one call is expected from two records, since the delivery that throws is not
        // recorded.
        ASSERT_TRUE(log->waitForCalls(1));
        notifier.stop();
        EXPECT_EQ(log->recordIds(), ids(2, 2));
        // Comparing the whole list also shows that a failed delivery is not counted as a drop,
        // which would add a second line.
        EXPECT_EQ(capture.messages(spdlog::level::warn), std::vector<std::string>{c.line});
    }
}

TEST(NotifyTargetCheck, OnlyCorvAndTheAppMaySetAShellTarget) {
    v1::NotifyTarget shell;
    shell.set_shell("echo hi");
    v1::NotifyTarget desktop;
    desktop.set_macos_notification(true);
    struct Case {
        const v1::NotifyTarget* target;
        const char* kind;
        bool allowed;
    };
    const v1::NotifyTarget webhook = webhookTarget();
    // The kind has to match exactly, so "CLI" and an empty kind are refused like any other.
    // Targets without a shell command pass even for a kind that may not set one.
    const std::vector<Case> cases{
        {&shell, "cli", true},        {&shell, "app", true},     {&shell, "mcp", false},
        {&shell, "assistant", false}, {&shell, "daemon", false}, {&shell, "", false},
        {&shell, "CLI", false},       {&webhook, "mcp", true},   {&desktop, "mcp", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        if (c.allowed) {
            EXPECT_NO_THROW(checkNotifyTarget(*c.target, c.kind));
            continue;
        }
        // Caught by hand rather than with a throw assertion, because the whole error is compared,
        // its message and the field it names included.
        try {
            checkNotifyTarget(*c.target, c.kind);
            ADD_FAILURE() << "not refused";
        } catch (const engine::EngineError& error) {
            EXPECT_EQ(error, engine::EngineError::failedPrecondition(
                                 "the shell notifier runs a command on this computer for every record; "
                                 "only corv and the app may set it",
                                 "notify"));
        }
    }
}

} // namespace
} // namespace corvane::server
