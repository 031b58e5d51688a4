// The store under concurrent callers: readers that take a snapshot and follow from its event_seq
// while channels come and go see every later event once, in order; a capture torn down while
// channels are being created on it, twice at once, leaves no orphan and announces its removal once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SessionTestSupport.hpp"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using testing::SessionFixture;

// One thread creates and destroys channels while two readers loop: take a snapshot, subscribe from
// its event_seq, check that the numbers run on without a break. An event that lands between
// snapshot() and events() must still reach the subscriber, as its first one.
TEST(SessionStoreConcurrency, SnapshotThenFollowHasNoGapOrRepeat) {
    SessionFixture f;
    const auto by = testing::client();
    const auto radio = f.attachFileRadio("radio");
    const auto capture = f.store->createCapture(radio.id, SessionFixture::center, 0, by).id;

    constexpr int rounds = 150;
    std::atomic<bool> done{false};
    std::thread churn([&] {
        for (int i = 0; i < rounds; ++i) {
            // The offset cycles through 50 values: i = 49 gives 14'900 Hz, i = 50 is back at
            // 10'000 Hz.
            const auto channel =
                f.store->createChannel(capture, testing::nfmChannel(10'000 + 100 * (i % 50)), by);
            f.store->destroyChannel(*engine::ChannelID::fromString(channel.channel_id()), by, false);
        }
        done = true;
    });

    std::mutex failuresMutex;
    std::vector<std::string> failures;
    // Runs on two threads at once, so mismatches go into a vector under failuresMutex and are
    // asserted on the main thread after the joins.
    auto reader = [&] {
        int checked = 0;
        // The second condition gives each reader at least one full pass even if the churn ends
        // before the reader starts.
        while (!done || checked == 0) {
            const auto state = f.store->snapshot(EventScopeFilter::daemon());
            auto follow = f.store->events(EventScopeFilter::daemon(), state.event_seq());
            // With a snapshot at event_seq 41 the first event must be 42: a 43 would be a gap, a
            // 41 a repeat.
            std::uint64_t expected = state.event_seq() + 1;
            for (int n = 0; n < 20; ++n) {
                // Silence for 20 ms only ends this pass; it is no failure, since nothing more may
                // come once the churn is over.
                auto event = follow.pop(20ms);
                if (!event)
                    break;
                if (event->seq() != expected) {
                    std::lock_guard lock(failuresMutex);
                    failures.push_back("after event_seq " + std::to_string(state.event_seq()) + " expected " +
                                       std::to_string(expected) + ", got " + std::to_string(event->seq()));
                    break;
                }
                ++expected;
            }
            ++checked;
        }
    };
    std::thread first(reader), second(reader);
    churn.join();
    first.join();
    second.join();

    // front() is evaluated only when the expectation fails, so an empty vector is never asked for
    // its first element.
    EXPECT_TRUE(failures.empty()) << failures.front();
    const auto state = f.store->snapshot(EventScopeFilter::daemon());
    EXPECT_EQ(state.channels_size(), 0);
    EXPECT_EQ(state.captures_size(), 1);
}

TEST(SessionStoreConcurrency, ACaptureTornDownWhileChannelsArriveLeavesNoOrphan) {
    SessionFixture f;
    const auto by = testing::client();
    const auto radio = f.attachFileRadio("radio");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const auto capture = f.store->createCapture(radio.id, SessionFixture::center, 0, by).id;
        auto watch = f.store->events(EventScopeFilter::capture(capture), std::nullopt);

        std::atomic<bool> stop{false};
        // Atomic because the main thread polls it while the creator runs; the vector has no such
        // protection.
        std::atomic<int> createdCount{0};
        std::vector<std::string> created; // read once the creator has ended
        std::thread creator([&] {
            for (int i = 0; !stop; ++i) {
                try {
                    const auto channel =
                        f.store->createChannel(capture, testing::nfmChannel(10'000 + 100 * i), by);
                    created.push_back(channel.channel_id());
                    // Counted before the sink is attached, so the teardown may begin while
                    // attachSink is still running.
                    ++createdCount;
                    f.store->attachSink(*engine::ChannelID::fromString(channel.channel_id()),
                                        testing::systemAudioRequest(), by);
                } catch (const engine::EngineError& error) {
                    // The capture or the new channel went first: both are refusals, not faults.
                    if (error.code() != "CAPTURE_NOT_FOUND" && error.code() != "CHANNEL_NOT_FOUND")
                        ADD_FAILURE() << error.description();
                    // After CHANNEL_NOT_FOUND the loop goes on, and a later createChannel meets
                    // the missing capture and ends the thread here.
                    if (error.code() == "CAPTURE_NOT_FOUND")
                        return;
                }
            }
        });
        // Waits for two channels so that the teardown has something to remove; a capture already
        // gone ends the wait too.
        while (createdCount < 2 && f.store->captureEngine(capture))
            std::this_thread::sleep_for(1ms);
        // Neither call catches anything: the one that comes second must return quietly, as an
        // exception leaving this thread would terminate the process.
        std::thread destroyer([&] { f.store->destroyCapture(capture, by); });
        f.store->destroyCapture(capture, by);
        destroyer.join();
        // Set only after both calls have returned, so the creator keeps trying throughout the
        // teardown.
        stop = true;
        creator.join();

        const auto state = f.store->snapshot(EventScopeFilter::daemon());
        EXPECT_EQ(state.captures_size(), 0);
        EXPECT_EQ(state.channels_size(), 0);
        EXPECT_EQ(state.sinks_size(), 0);
        for (const auto& id : created)
            EXPECT_EQ(f.store->channelEngine(*engine::ChannelID::fromString(id)), nullptr) << id;

        int removals = 0;
        std::set<std::string> removedChannels;
        // The subscription predates both threads, so it covers the channels' whole life; state 0
        // marks a removal.
        for (const auto& event : testing::drain(watch, 50ms)) {
            if (event->has_capture() && event->capture().state() == 0)
                ++removals;
            if (event->has_channel() && event->channel().state() == 0) {
                EXPECT_TRUE(removedChannels.insert(event->channel().channel_id()).second)
                    << "removed twice: " << event->channel().channel_id();
            }
        }
        EXPECT_EQ(removals, 1);
    }
}

} // namespace
} // namespace corvane::server
