#include "internal/cli/shell/Signals.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace corvane::tools::cli {
namespace {

std::vector<int> drain(StreamQueue<int>& q) {
    std::vector<int> out;
    int sig = 0;
    while (q.tryPop(sig) == Take::Value) {
        out.push_back(sig);
    }
    return out;
}

// Each signal reaches a subscriber's queue in order until it is full; the rest are dropped and the
// signal thread never waits.
TEST(Signals, ASubscriberQueuesEachSignalUntilItsQueueIsFull) {
    struct Case {
        std::vector<int> sent;
        std::vector<int> queued;
    } cases[] = {
        {{SIGINT}, {SIGINT}},
        {{SIGINT, SIGTERM}, {SIGINT, SIGTERM}},
        {{SIGINT, SIGINT, SIGINT}, {SIGINT, SIGINT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.size());
        auto q = std::make_shared<StreamQueue<int>>(2);
        subscribeSignals(queueSignals(q));
        for (int sig : c.sent) {
            EXPECT_TRUE(deliverSignal(sig));
        }
        unsubscribeSignals();
        EXPECT_EQ(drain(*q), c.queued);
    }
}

TEST(Signals, WithoutASubscriberTheSignalIsNotTaken) {
    auto q = std::make_shared<StreamQueue<int>>(2);
    subscribeSignals(queueSignals(q));
    unsubscribeSignals();
    EXPECT_FALSE(deliverSignal(SIGINT));
    EXPECT_TRUE(drain(*q).empty());
    q->close(std::nullopt);
    // A closed queue (the run is over) drops the signal too.
    subscribeSignals(queueSignals(q));
    EXPECT_TRUE(deliverSignal(SIGINT));
    unsubscribeSignals();
    EXPECT_TRUE(drain(*q).empty());
}

} // namespace
} // namespace corvane::tools::cli
