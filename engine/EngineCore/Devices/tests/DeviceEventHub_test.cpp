/*
 * Checks the hub's subscription rules on a single thread: who receives an event, when a
 * subscription leaves the count, and how one ends. A publish has returned before the test pops, so
 * a zero wait is enough to collect what was buffered.
 */
#include "EngineCore/Devices/DeviceEventHub.hpp"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::engine {
namespace {

using namespace std::chrono_literals;

DeviceEvent removedEvent() {
    return DeviceEvent::removed(DeviceID());
}

// Empties the buffer without waiting. It stops on an empty result, which comes both from a
// subscription with nothing buffered and from one that has ended.
std::vector<DeviceEvent> drain(DeviceEventSubscription& subscription) {
    std::vector<DeviceEvent> events;
    while (auto event = subscription.pop(0ms))
        events.push_back(std::move(*event));
    return events;
}

// The second subscription is made between a and b, so it gets b and c only, while the first gets
// all three.
TEST(DeviceEventHub, DeliversEventsPublishedAfterSubscribingToEverySubscriberInOrder) {
    DeviceEventHub hub;
    auto early = removedEvent();
    hub.publish(early); // no subscriber: nothing happens
    auto first = hub.subscribe();
    auto a = removedEvent(), b = removedEvent(), c = removedEvent();
    hub.publish(a);
    auto second = hub.subscribe();
    hub.publish(b);
    hub.publish(c);

    EXPECT_EQ(drain(first), (std::vector<DeviceEvent>{a, b, c}));
    EXPECT_EQ(drain(second), (std::vector<DeviceEvent>{b, c}));
}

// The inner scope destroys one subscription, and the count falls from 2 to 1 without a call to the
// hub. The remaining one must still receive.
TEST(DeviceEventHub, ADroppedSubscriptionLeavesTheHub) {
    DeviceEventHub hub;
    auto kept = hub.subscribe();
    {
        auto dropped = hub.subscribe();
        EXPECT_EQ(hub.subscriberCount(), 2u);
    }
    EXPECT_EQ(hub.subscriberCount(), 1u);
    auto event = removedEvent();
    hub.publish(event);
    EXPECT_EQ(drain(kept), std::vector<DeviceEvent>{event});
}

// The count of 1 after the first move shows that the moved-from object no longer holds a place.
TEST(DeviceEventHub, AMovedSubscriptionKeepsItsPlaceAndLeavesOnce) {
    DeviceEventHub hub;
    auto original = hub.subscribe();
    DeviceEventSubscription moved = std::move(original);
    auto event = removedEvent();
    hub.publish(event);
    EXPECT_EQ(drain(moved), std::vector<DeviceEvent>{event});
    EXPECT_EQ(hub.subscriberCount(), 1u);

    auto other = hub.subscribe();
    // Two places are taken before this line, and the assignment must give up the one that moved
    // held; otherwise the count would stay at 2.
    moved = std::move(other); // the first subscription ends, the second takes its handle
    EXPECT_EQ(hub.subscriberCount(), 1u);
}

TEST(DeviceEventHub, FinishAllEndsSubscriptionsAfterTheirBufferedEvents) {
    DeviceEventHub hub;
    auto subscription = hub.subscribe();
    auto buffered = removedEvent();
    hub.publish(buffered);
    hub.finishAll();
    hub.publish(removedEvent()); // nobody is subscribed any more

    // finishAll has already run, yet the subscription does not count as ended while an event is
    // still buffered. Popping that event is what turns ended() true.
    EXPECT_FALSE(subscription.ended());
    EXPECT_EQ(subscription.pop(1s), buffered);
    EXPECT_TRUE(subscription.ended());
    EXPECT_EQ(subscription.pop(1s), std::nullopt); // ended: returns at once
    EXPECT_EQ(hub.subscriberCount(), 0u);

    // finishAll closes only the subscriptions of that moment; the hub accepts new ones and
    // delivers to them.
    auto fresh = hub.subscribe();
    auto later = removedEvent();
    hub.publish(later);
    EXPECT_EQ(drain(fresh), std::vector<DeviceEvent>{later});
}

// An empty pop alone does not tell a time-out from an end, so ended() is checked as well.
TEST(DeviceEventHub, PopTimesOutWhenNothingArrives) {
    DeviceEventHub hub;
    auto subscription = hub.subscribe();
    EXPECT_EQ(subscription.pop(20ms), std::nullopt);
    EXPECT_FALSE(subscription.ended());
}

TEST(DeviceEventHub, ASubscriptionOutlivingItsHubEnds) {
    // Declared outside the hub's scope and filled inside it, so that the hub is destroyed first.
    std::optional<DeviceEventSubscription> subscription;
    {
        DeviceEventHub hub;
        subscription.emplace(hub.subscribe());
    }
    EXPECT_TRUE(subscription->ended());
}

} // namespace
} // namespace corvane::engine
