#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "EngineCore/Devices/DeviceEvent.hpp"

namespace corvane::engine {

// One subscriber's events, buffered without limit, in publication order. A move-only handle:
// destroying it unsubscribes. Never destroy one while holding a lock that publishing takes.
class DeviceEventSubscription {
public:
    DeviceEventSubscription(DeviceEventSubscription&& other) noexcept;
    DeviceEventSubscription& operator=(DeviceEventSubscription&& other) noexcept;
    DeviceEventSubscription(const DeviceEventSubscription&) = delete;
    DeviceEventSubscription& operator=(const DeviceEventSubscription&) = delete;
    ~DeviceEventSubscription();

    // The next event, waiting up to `timeout` for one; none on time-out and once ended.
    std::optional<DeviceEvent> pop(std::chrono::milliseconds timeout);

    // True once the hub finished the subscription and every buffered event has been read.
    bool ended() const;

private:
    friend class DeviceEventHub;
    struct Queue;
    struct Senders;

    DeviceEventSubscription(std::weak_ptr<Senders> senders, std::uint64_t key, std::shared_ptr<Queue> queue);
    void leave() noexcept;

    std::weak_ptr<Senders> senders_;
    std::uint64_t key_ = 0;
    std::shared_ptr<Queue> queue_; // null once moved from
};

// Hands every published event to every live subscription. Publishing never blocks: each
// subscription buffers what its reader has not taken yet.
class DeviceEventHub {
public:
    DeviceEventHub();
    ~DeviceEventHub();

    DeviceEventHub(const DeviceEventHub&) = delete;
    DeviceEventHub& operator=(const DeviceEventHub&) = delete;

    // A new subscription that receives every event published after this call returns.
    DeviceEventSubscription subscribe();

    void publish(const DeviceEvent& event);

    // Ends every subscription (after its buffered events) and forgets it; the hub stays usable.
    void finishAll();

    std::size_t subscriberCount() const;

private:
    std::shared_ptr<DeviceEventSubscription::Senders> senders_;
};

} // namespace corvane::engine
