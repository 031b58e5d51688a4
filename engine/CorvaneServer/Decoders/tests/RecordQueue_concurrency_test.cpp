#include "CorvaneServer/Decoders/RecordQueue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace corvane::server {
namespace {

using namespace std::chrono_literals;

v1::DecodeRecord numbered(int producer, int n) {
    v1::DecodeRecord r;
    r.set_device_id(std::to_string(producer));
    r.set_record_id(std::to_string(n));
    return r;
}

// Several producers against one consumer through a queue small enough to be full most of the
// time: every record arrives once, in each producer's order, and the queue never holds more than
// its capacity, so a full queue held its producers back rather than growing or dropping.
TEST(RecordQueueConcurrency, AFullQueueHoldsProducersBackAndLosesNothing) {
    struct Case {
        std::size_t capacity;
        int producers;
        int each;
    };
    for (const auto& c : {Case{1, 1, 3000}, Case{2, 3, 1500}, Case{16, 4, 2000}}) {
        RecordQueue queue(c.capacity);
        std::atomic<std::size_t> accepted{0};
        std::vector<std::thread> producers;
        for (int p = 0; p < c.producers; ++p) {
            producers.emplace_back([&, p] {
                for (int n = 0; n < c.each; ++n) {
                    ASSERT_TRUE(queue.push(numbered(p, n)));
                    accepted.fetch_add(1, std::memory_order_relaxed);
                }
            });
        }
        std::vector<int> next(static_cast<std::size_t>(c.producers), 0);
        std::size_t popped = 0;
        std::size_t largest = 0;
        const auto total = static_cast<std::size_t>(c.producers * c.each);
        while (popped < total) {
            largest = std::max(largest, queue.size());
            auto r = queue.pop(10s);
            ASSERT_TRUE(r.has_value()) << "a record was lost after " << popped;
            ++popped;
            // Counted after push returns, so accepted ones are popped or still held.
            EXPECT_LE(accepted.load(std::memory_order_relaxed), popped + c.capacity);
            const auto p = static_cast<std::size_t>(std::stoi(r->device_id()));
            EXPECT_EQ(std::stoi(r->record_id()), next[p]++) << "producer " << p;
        }
        for (auto& t : producers) {
            t.join();
        }
        EXPECT_LE(largest, c.capacity);
        queue.finish();
        EXPECT_FALSE(queue.pop(0ms).has_value());
        EXPECT_TRUE(queue.ended());
    }
}

// The producer finishes while the consumer is still taking: whatever push accepted reaches the
// consumer before the end, and a push after finish is refused.
TEST(RecordQueueConcurrency, FinishRacingTheConsumerKeepsEveryAcceptedRecord) {
    for (int run = 0; run < 50; ++run) {
        RecordQueue queue(8);
        std::size_t accepted = 0;
        std::thread producer([&] {
            for (int n = 0; n < 100; ++n) {
                accepted += queue.push(numbered(0, n)) ? 1 : 0;
            }
            queue.finish();
            EXPECT_FALSE(queue.push(numbered(0, 100)));
        });
        std::size_t popped = 0;
        while (!queue.ended()) {
            if (auto r = queue.pop(10s)) {
                EXPECT_EQ(std::stoi(r->record_id()), static_cast<int>(popped));
                ++popped;
            }
        }
        producer.join();
        EXPECT_EQ(accepted, 100u);
        EXPECT_EQ(popped, accepted) << "run " << run;
    }
}

// The consumer gives up while producers wait on a full queue: every waiting push returns false,
// none is left blocked, and nothing is left behind.
TEST(RecordQueueConcurrency, AbandonReleasesEveryWaitingProducer) {
    for (int run = 0; run < 50; ++run) {
        RecordQueue queue(2);
        std::atomic<int> refused{0};
        std::vector<std::thread> producers;
        for (int p = 0; p < 3; ++p) {
            producers.emplace_back([&, p] {
                for (int n = 0;; ++n) {
                    if (!queue.push(numbered(p, n))) {
                        refused.fetch_add(1);
                        return;
                    }
                }
            });
        }
        // Taking a few first lets the producers interleave with the abandon below.
        for (int i = 0; i < run % 5; ++i) {
            EXPECT_TRUE(queue.pop(10s).has_value());
        }
        queue.abandon();
        for (auto& t : producers) {
            t.join();
        }
        EXPECT_EQ(refused.load(), 3) << "run " << run;
        EXPECT_EQ(queue.size(), 0u);
        EXPECT_TRUE(queue.ended());
        EXPECT_FALSE(queue.pop(0ms).has_value());
    }
}

// A consumer waiting with a long time-out wakes at the end, not at the time-out.
TEST(RecordQueueConcurrency, TheEndWakesAWaitingConsumer) {
    for (const bool abandoning : {false, true}) {
        RecordQueue queue;
        const auto began = std::chrono::steady_clock::now();
        std::thread consumer([&] { EXPECT_FALSE(queue.pop(60s).has_value()); });
        if (abandoning) {
            queue.abandon();
        } else {
            queue.finish();
        }
        consumer.join();
        EXPECT_LT(std::chrono::steady_clock::now() - began, 30s) << (abandoning ? "abandon" : "finish");
    }
}

} // namespace
} // namespace corvane::server
