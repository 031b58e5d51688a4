/*
 * Checks how telemetry travels from a channel's record queue through a TelemetryDrainTask into a
 * TelemetryHub and out to its subscribers. The hub tests publish directly and look at buffering,
 * order, cancelling and the end of the stream. The drain tests push records into the queue and let
 * the task's thread convert and publish them. Sample indices serve as serial numbers, so a lost,
 * doubled or reordered item shows up as a difference between two lists.
 */
#include "EngineCore/Channels/TelemetryDrainTask.hpp"
#include "EngineCore/Channels/TelemetryHub.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace corvane::engine {
namespace {

using namespace std::chrono_literals;

// Shared by all items here, so that times differ only in their index.
const CaptureID kCapture;

ChannelTelemetry meterAt(std::uint64_t index) {
    return ChannelMeterTelemetry{.time = SampleTime{kCapture, index}};
}

std::uint64_t indexOf(const ChannelTelemetry& item) {
    // Works for whichever kind the variant holds, because each of them has a time member.
    return std::visit([](const auto& body) { return body.time.sampleIndex; }, item);
}

// Everything still buffered, then whether the stream had ended.
std::vector<std::uint64_t> takeAll(ChannelTelemetrySubscription& subscription) {
    std::vector<std::uint64_t> indices;
    // The zero wait makes this stop at the first empty moment. It yields a full list only when
    // publishing is already over or happens on the calling thread.
    while (auto item = subscription.pop(0ms)) {
        indices.push_back(indexOf(*item));
    }
    return indices;
}

// Half open: range(44, 300) holds 44 to 299, and equal bounds give an empty list.
std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t to) {
    std::vector<std::uint64_t> v;
    for (std::uint64_t i = from; i < to; ++i) {
        v.push_back(i);
    }
    return v;
}

TEST(TelemetryHub, AnIdleSubscriberKeepsTheNewest256AndCountsTheRestDropped) {
    TelemetryHub hub;
    auto idle = hub.subscribe();
    auto prompt = hub.subscribe();
    std::vector<std::uint64_t> promptSeen;
    for (std::uint64_t i = 0; i < 300; ++i) {
        hub.publish(meterAt(i));
        // Emptied after each publish, so this buffer never holds more than one item and loses
        // none, however far the idle one falls behind.
        for (std::uint64_t index : takeAll(prompt)) {
            promptSeen.push_back(index);
        }
    }
    // 300 published less 256 kept leaves 44. The oldest are the ones given up, so the buffer
    // starts at index 44.
    EXPECT_EQ(idle.dropped(), 44);
    EXPECT_EQ(takeAll(idle), range(44, 300));
    EXPECT_EQ(prompt.dropped(), 0);
    EXPECT_EQ(promptSeen, range(0, 300));
}

TEST(TelemetryHub, TwoSubscribersSeeOneOrderAndEndingOneLeavesTheOther) {
    TelemetryHub hub;
    auto first = hub.subscribe();
    auto second = hub.subscribe();
    // Deliberately unsorted, to show that items arrive in the order they were published and not by
    // sample index.
    const std::vector<std::uint64_t> order = {5, 3, 9, 1};
    for (std::uint64_t index : order) {
        hub.publish(meterAt(index));
    }
    EXPECT_EQ(takeAll(first), order);
    EXPECT_EQ(takeAll(second), order);
    first.cancel();
    EXPECT_TRUE(first.ended());
    hub.publish(meterAt(7));
    EXPECT_EQ(takeAll(second), std::vector<std::uint64_t>{7});
    EXPECT_FALSE(second.ended());
}

TEST(TelemetryHub, ACancelledOrDestroyedSubscriptionLeavesTheHub) {
    TelemetryHub hub;
    auto kept = hub.subscribe();
    auto cancelled = hub.subscribe();
    {
        // Never cancelled: leaving the block destroys the handle, and that alone must take it off
        // the hub.
        auto destroyed = hub.subscribe();
        EXPECT_EQ(hub.subscriberCount(), 3u);
    }
    EXPECT_EQ(hub.subscriberCount(), 2u);
    cancelled.cancel();
    EXPECT_EQ(hub.subscriberCount(), 1u);
    for (std::uint64_t i = 0; i < 300; ++i) {
        hub.publish(meterAt(i));
    }
    // Once cancelled, a subscription neither receives items nor counts them as dropped, while the
    // kept one overflows by 44 as usual.
    EXPECT_EQ(cancelled.dropped(), 0);
    EXPECT_TRUE(takeAll(cancelled).empty());
    EXPECT_EQ(kept.dropped(), 44);

    // The source handle is still destroyed at the end of the test, so the move must leave it with
    // nothing to unsubscribe.
    auto moved = std::move(kept); // the handle moves; the subscription stays one
    EXPECT_EQ(hub.subscriberCount(), 1u);
    EXPECT_EQ(moved.dropped(), 44);
}

TEST(TelemetryHub, ASubscriptionAfterTheEndEndsAtOnce) {
    TelemetryHub hub;
    auto before = hub.subscribe();
    hub.publish(meterAt(1));
    hub.finishAll();
    EXPECT_FALSE(before.ended()); // its buffered item first
    EXPECT_EQ(takeAll(before), std::vector<std::uint64_t>{1});
    EXPECT_TRUE(before.ended());

    auto after = hub.subscribe();
    const auto start = std::chrono::steady_clock::now();
    // The wait of 120 s is far above the 30 s limit checked next, so a pop that waited its time
    // out fails the test even on a slow machine.
    EXPECT_FALSE(after.pop(120s).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s); // ended, not the wait run out
    EXPECT_TRUE(after.ended());
    // Publishing after the end is allowed and has no effect; the late subscriber was never added
    // to the hub.
    hub.publish(meterAt(2));
    EXPECT_EQ(hub.subscriberCount(), 0u);
}

TEST(TelemetryDrainTask, RecordsPushedJustBeforeFinishReachEverySubscriber) {
    auto queue = std::make_shared<ChannelTelemetryQueue>();
    auto hub = std::make_shared<TelemetryHub>();
    auto a = hub->subscribe();
    auto b = hub->subscribe();
    std::vector<std::uint64_t> readByA;
    // One subscriber is read while records flow and the other only afterwards, which covers both a
    // waiting and a buffering reader.
    std::thread reader([&] {
        while (!a.ended()) {
            // An empty result may be just a timeout, so the loop asks ended() again instead of
            // stopping here.
            if (auto item = a.pop(1s)) {
                readByA.push_back(indexOf(*item));
            }
        }
    });
    TelemetryDrainTask task(ChannelID(), queue, hub);
    for (std::uint64_t i = 0; i < 40; ++i) {
        queue->push(ChannelTelemetryRecord{.kind = ChannelTelemetryRecord::Kind::meter,
                                           .time = SampleTime{kCapture, i}});
    }
    // Closes the queue but does not discard it: the task hands on what is left, ends the hub and
    // then returns.
    queue->finish();
    task.join();
    // Joined after the task, because the reader leaves its loop only once the hub has ended. The
    // join also makes readByA readable here without a lock.
    reader.join();
    EXPECT_EQ(readByA, range(0, 40));
    // Nothing was read from b until now, but 40 items fit easily into its buffer of 256.
    EXPECT_EQ(takeAll(b), range(0, 40));
    EXPECT_TRUE(b.ended());
    EXPECT_TRUE(hub->subscribe().ended());
}

TEST(TelemetryDrainTask, RecordsBecomeTelemetryOfTheirKind) {
    const SampleTime time{kCapture, 4800};
    // The fractions used can be held exactly by a float, so comparing them with doubles needs no
    // tolerance. deviationHz is left out on purpose, to see what an unset value becomes.
    const auto meter =
        TelemetryDrainTask::convert(ChannelTelemetryRecord{.kind = ChannelTelemetryRecord::Kind::meter,
                                                           .time = time,
                                                           .powerDBFS = -40.5f,
                                                           .snrDB = 12.25f,
                                                           .squelchOpen = true,
                                                           .openSamples = 99,
                                                           .peakSNRDB = 1,
                                                           .audioDBFS = -20,
                                                           .audioPeakDBFS = -3,
                                                           .freqErrorHz = 150});
    ASSERT_TRUE(std::holds_alternative<ChannelMeterTelemetry>(meter));
    const auto& m = std::get<ChannelMeterTelemetry>(meter);
    EXPECT_EQ(m.time, time);
    EXPECT_EQ(m.powerDBFS, -40.5);
    EXPECT_EQ(m.snrDB, 12.25);
    EXPECT_TRUE(m.squelchOpen);
    EXPECT_EQ(m.audioDBFS, -20.0);
    EXPECT_EQ(m.audioPeakDBFS, -3.0);
    EXPECT_TRUE(std::isnan(m.deviationHz)); // NaN stays NaN
    EXPECT_EQ(m.freqErrorHz, 150.0);

    const auto squelch =
        TelemetryDrainTask::convert(ChannelTelemetryRecord{.kind = ChannelTelemetryRecord::Kind::squelch,
                                                           .time = time,
                                                           .powerDBFS = -40,
                                                           .squelchOpen = false,
                                                           .openSamples = 16384,
                                                           .peakSNRDB = 30.5f,
                                                           .peakPowerDBFS = -10.25f});
    ASSERT_TRUE(std::holds_alternative<ChannelSquelchTelemetry>(squelch));
    // The last field must be the peak of -10.25 and not the record's powerDBFS of -40, which is
    // set differently to catch a mix-up.
    EXPECT_EQ(std::get<ChannelSquelchTelemetry>(squelch),
              (ChannelSquelchTelemetry{time, false, 16384, 30.5, -10.25}));
}

TEST(TelemetryDrainTask, ThreadNameIsTlmAndTheChannelULIDTail) {
    const ChannelID channel;
    const std::string name = TelemetryDrainTask::threadName(channel);
    EXPECT_EQ(name.size(), 15u);
    // The prefix is one character shorter than that of the tone threads, so 11 characters of the
    // 26 in the ULID fit into the 15.
    EXPECT_EQ(name, "tlm." + channel.ulid().string().substr(15));
}

TEST(TelemetryDrainTask, DestroyingTheTaskEndsItWithoutAFinish) {
    auto queue = std::make_shared<ChannelTelemetryQueue>();
    auto hub = std::make_shared<TelemetryHub>();
    auto subscription = hub->subscribe();
    {
        // The block ends the task's life right after the push, with no finish() on the queue. The
        // destructor must wait for the thread, or the checks below would race with it.
        TelemetryDrainTask task(ChannelID(), queue, hub);
        queue->push(ChannelTelemetryRecord{.kind = ChannelTelemetryRecord::Kind::meter,
                                           .time = SampleTime{kCapture, 1}});
    }
    // The record pushed before the destruction is still delivered, and only then does the stream
    // end.
    EXPECT_EQ(takeAll(subscription), std::vector<std::uint64_t>{1});
    EXPECT_TRUE(subscription.ended());
}

} // namespace
} // namespace corvane::engine
