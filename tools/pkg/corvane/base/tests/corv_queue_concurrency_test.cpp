// The bounded queue, the shared notifier and the context: hand-offs between threads.
#include "pkg/corvane/base/StreamQueue.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

namespace ct = corvane::tools;
using namespace std::chrono_literals;

// With room for 4 and 1000 values to send, the producer must wait for the reader many times; a
// dropped or reordered value shows up in the comparison at the end.
TEST(StreamQueue, PushWaitsForRoomAndDropsNothing) {
    ct::StreamQueue<int> q(4);
    std::jthread producer([&] {
        for (int i = 0; i < 1000; ++i) {
            ASSERT_TRUE(q.push(i, ct::Context()));
        }
        // The reader pops with a context that has no deadline, so this close is what ends its
        // loop.
        q.close(std::nullopt);
    });
    std::vector<int> got;
    int v = 0;
    // Values still queued at the close come out before Closed does, which is why all 1000 arrive.
    while (q.pop(v, ct::Context()) == ct::Take::Value) {
        EXPECT_LE(q.size(), q.capacity());
        got.push_back(v);
        if (got.size() % 100 == 0) {
            std::this_thread::sleep_for(1ms); // a slow reader
        }
    }
    ASSERT_EQ(got.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(got[static_cast<size_t>(i)], i);
    }
    // Two layers: the outer optional says whether the queue has closed, the inner one holds the
    // error, if there was one.
    ASSERT_TRUE(q.final().has_value());
    EXPECT_FALSE(q.final()->has_value()); // a clean end
}

TEST(StreamQueue, CancelEndsAWaitingPushAndCloseKeepsTheFinalError) {
    ct::StreamQueue<int> q(1);
    ASSERT_TRUE(q.push(1, ct::Context()));
    auto [ctx, cancel] = ct::WithCancel(ct::Context());
    // The thread gets its own copy of the context; the queue is shared by reference.
    std::jthread producer([&, ctx = ctx] {
        const bool pushed = q.push(2, ctx);
        EXPECT_FALSE(pushed);
        q.close(ctx.err());
    });
    // The queue is full, so the push fails whether the cancel comes before it or while it waits.
    cancel();
    // Joining first makes sure the queue is closed before tryPop looks; otherwise the second
    // tryPop could find it empty but still open.
    producer.join();
    int v = 0;
    EXPECT_EQ(q.tryPop(v), ct::Take::Value);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(q.tryPop(v), ct::Take::Closed);
    ASSERT_TRUE(q.final().has_value());
    EXPECT_EQ(ct::Code(*q.final()), "CANCELED");
    // A later close does not replace the first result.
    q.close(ct::Error::text("late"));
    EXPECT_EQ(ct::Code(*q.final()), "CANCELED");
}

TEST(StreamQueue, PushGivesUpAtTheDeadline) {
    ct::StreamQueue<int> q(1);
    ASSERT_TRUE(q.push(1, ct::Context()));
    auto [ctx, cancel] = ct::WithTimeout(ct::Context(), 50ms);
    // Nobody reads, so the push waits out the 50 ms and then returns false.
    EXPECT_FALSE(q.push(2, ctx));
    EXPECT_EQ(ct::Code(ctx.err()), "DEADLINE_EXCEEDED");
}

TEST(Notifier, OneWaiterTakesTheFirstReadyOfSeveralQueues) {
    auto notifier = std::make_shared<ct::Notifier>();
    ct::StreamQueue<int> a(4, notifier);
    ct::StreamQueue<std::string> b(4);
    b.setNotifier(notifier);
    std::jthread producer([&] {
        std::this_thread::sleep_for(20ms);
        b.push("hello", ct::Context());
        a.push(7, ct::Context());
    });
    int fromA = 0;
    std::string fromB;
    const auto until = ct::Clock::now() + 10s;
    while ((fromA == 0 || fromB.empty()) && ct::Clock::now() < until) {
        // Read before the queues are tried: a push that lands between a failed tryPop and the wait
        // has then already moved the generation on, so wait() returns at once and the wake-up is
        // not lost.
        const uint64_t seen = notifier->generation();
        int x = 0;
        std::string y;
        if (a.tryPop(x) == ct::Take::Value) {
            fromA = x;
            continue;
        }
        if (b.tryPop(y) == ct::Take::Value) {
            fromB = y;
            continue;
        }
        notifier->wait(seen, until, std::stop_token());
    }
    EXPECT_EQ(fromA, 7);
    EXPECT_EQ(fromB, "hello");
}

TEST(Notifier, TickerAndStopEndTheWait) {
    ct::Notifier n;
    ct::Ticker ticker(30ms);
    const auto start = ct::Clock::now();
    // Nothing notifies n, so the ticker's time is what ends this wait.
    n.wait(n.generation(), ticker.next(), std::stop_token());
    EXPECT_TRUE(ticker.due(ct::Clock::now()));
    EXPECT_GE(ct::Clock::now() - start, 30ms);
    // The due() that returned true used up that tick; the next is 30 ms further on.
    EXPECT_FALSE(ticker.due(ct::Clock::now()));

    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.request_stop();
    });
    n.wait(n.generation(), ct::Clock::now() + 60s, stop.get_token());
    // Fails if the wait came back before the stop was requested.
    EXPECT_TRUE(stop.stop_requested());
}

TEST(Context, ChildrenFollowTheirParentCleanupDoesNot) {
    auto [parent, cancelParent] = ct::WithCancel(ct::Context());
    auto [child, cancelChild] = ct::WithTimeout(parent, 60s);
    auto [cleanup, cancelCleanup] = ct::CleanupContext(parent, 2s);
    EXPECT_FALSE(child.err());
    EXPECT_TRUE(child.hasDeadline());
    EXPECT_LE(cleanup.deadline(), ct::Clock::now() + 2s);
    // Cancels from another thread; the join puts the cancel before the checks below.
    std::jthread canceller([c = cancelParent] { c(); });
    canceller.join();
    EXPECT_EQ(ct::Code(child.err()), "CANCELED");
    EXPECT_EQ(ct::Code(parent.err()), "CANCELED");
    // Cleanup work must still be able to run after the parent is cancelled, within its own 2 s.
    EXPECT_FALSE(cleanup.err());
    cancelCleanup();
    EXPECT_TRUE(cleanup.err());
    // A child never outlives its parent's deadline.
    auto [short_, c1] = ct::WithTimeout(ct::Context(), 10ms);
    // Asks for 60 s but gets the parent's 10 ms deadline.
    auto [longer, c2] = ct::WithTimeout(short_, 60s);
    EXPECT_EQ(longer.deadline(), short_.deadline());
}

} // namespace
