/*
 * Runs three publishers, four readers and a thread that keeps subscribing and leaving against one
 * hub, then compares what each reader got with the full list of 2000 events. The shutdown order
 * matters: publishers are joined first, then finishAll ends the readers' loops, and only then are
 * the readers joined.
 */
#include "EngineCore/Devices/DeviceEventHub.hpp"

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::engine {
namespace {

using namespace std::chrono_literals;

// Publishers serialise their publications, as the registry does under its lock; readers, late
// subscribers and dropped subscriptions run alongside.
TEST(DeviceEventHubConcurrency, EveryReaderSeesThePublicationOrderWhileOthersComeAndGo) {
    DeviceEventHub hub;
    constexpr int eventCount = 2000;
    std::vector<DeviceEvent> published;
    published.reserve(eventCount);
    for (int i = 0; i < eventCount; ++i)
        published.push_back(DeviceEvent::removed(DeviceID()));

    constexpr int readerCount = 4;
    std::vector<DeviceEventSubscription> subscriptions;
    // All subscriptions exist before a thread starts, so no reader misses the first event and the
    // vector no longer grows while readers use it.
    for (int i = 0; i < readerCount; ++i)
        subscriptions.push_back(hub.subscribe());

    std::vector<std::vector<DeviceEvent>> received(readerCount);
    std::vector<std::thread> readers;
    for (int i = 0; i < readerCount; ++i)
        readers.emplace_back([&, i] {
            // Each reader writes only its own element of received, so the vectors need no lock.
            // The loop leaves when the subscription has ended and its buffer is empty, or after 10
            // s without an event.
            while (auto event = subscriptions[i].pop(10s))
                received[i].push_back(*event);
        });

    std::atomic<bool> publishing{true};
    std::thread churn([&] {
        while (publishing.load()) {
            auto passing = hub.subscribe();
            passing.pop(0ms);
        }
    });

    std::mutex publication;
    std::atomic<int> next{0};
    std::vector<std::thread> publishers;
    for (int p = 0; p < 3; ++p)
        publishers.emplace_back([&] {
            for (;;) {
                // The lock covers reading the index, publishing and advancing it. Without it two
                // publishers could send the same event or swap neighbours, and the order to
                // compare with would be lost.
                std::lock_guard lock(publication);
                int i = next.load();
                if (i == eventCount)
                    return;
                hub.publish(published[i]);
                next.store(i + 1);
            }
        });
    for (auto& publisher : publishers)
        publisher.join();
    publishing.store(false);
    churn.join();
    // Without this each reader would sit out its 10 s wait before leaving.
    hub.finishAll();
    for (auto& reader : readers)
        reader.join();

    for (const auto& events : received)
        EXPECT_EQ(events, published);
}

} // namespace
} // namespace corvane::engine
